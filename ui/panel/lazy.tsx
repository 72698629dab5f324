// Parts of the panel that its first frame does not show (dialogs, the rendered preview) come
// from modules loaded when they are first drawn, so the start parses and runs less script.
import type { ComponentType, JSX } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export interface LazyComponent<P> {
  (props: P): JSX.Element | null;
  /** Starts loading the module (if it has not been) and answers once it is there. */
  load(): Promise<ComponentType<P>>;
}

/**
 * A component drawn by the one `load` answers with. Until the module is there it draws
 * nothing; once loaded it draws at once, every later time too. A failed load is tried again
 * the next time the component is drawn.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<ComponentType<P>> | null = null;
  const get = (): Promise<ComponentType<P>> =>
    (pending ??= load().then(
      (component) => (loaded = component),
      (e) => {
        pending = null;
        throw e;
      },
    ));
  function Lazy(props: P) {
    const [, setReady] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let alive = true;
      get().then(
        () => alive && setReady(true),
        (e) => console.warn('не удалось загрузить часть окна:', e),
      );
      return () => {
        alive = false;
      };
    }, []);
    const Component = loaded;
    return Component ? <Component {...props} /> : null;
  }
  Lazy.load = get;
  return Lazy;
}
