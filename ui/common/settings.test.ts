// @vitest-environment jsdom
// Settings, autostart and theme against a fake host bridge (inside) and without one (outside).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Answer = { ok: unknown } | { error: string };
type Script = (req: Record<string, any>) => Answer | Promise<Answer>;

interface FakeHost {
  requests: Array<Record<string, any>>;
  script: Script;
}

/** Installs a host bridge and imports fresh copies of the modules (insideApp is read at load). */
async function inside(script: Script) {
  const host: FakeHost = { requests: [], script };
  (globalThis as any).webkit = {
    messageHandlers: {
      shell: {
        postMessage: async (msg: string) => {
          const req = JSON.parse(msg);
          host.requests.push(req);
          return JSON.stringify(await host.script(req));
        },
      },
    },
  };
  vi.resetModules();
  const settings = await import('./settings');
  const theme = await import('./theme');
  const dispatch = (event: string, payload: unknown) => (window as any).__listorikShell.dispatch(event, payload);
  return { host, settings, theme, dispatch };
}

async function outside() {
  delete (globalThis as any).webkit;
  vi.resetModules();
  return { settings: await import('./settings'), theme: await import('./theme') };
}

const flush = () => new Promise((r) => setTimeout(r, 0));
const ok = (v: unknown = null): Answer => ({ ok: v });

let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  document.documentElement.removeAttribute('data-theme');
});
afterEach(() => {
  warn.mockRestore();
  delete (globalThis as any).webkit;
});

describe('settings inside the application', () => {
  it.each([
    ['a full answer', { startMode: 'widgets', collapseAfterCopy: true, theme: 'dark', widgetsOnAllDesktops: false, newNoteShortcut: '' }, { startMode: 'widgets', collapseAfterCopy: true, theme: 'dark', widgetsOnAllDesktops: false, newNoteShortcut: '' }],
    ['a missing field takes its default', { startMode: 'widgets', theme: 'light' }, { startMode: 'widgets', collapseAfterCopy: false, theme: 'light', widgetsOnAllDesktops: true, newNoteShortcut: 'Ctrl+Alt+N' }],
    ['a wrongly typed field keeps its default', { startMode: 7, collapseAfterCopy: 'yes', theme: 'dark', widgetsOnAllDesktops: 0, newNoteShortcut: 5 }, { startMode: 'window', collapseAfterCopy: false, theme: 'dark', widgetsOnAllDesktops: true, newNoteShortcut: 'Ctrl+Alt+N' }],
    ['not an object', 'bogus', { startMode: 'window', collapseAfterCopy: false, theme: 'auto', widgetsOnAllDesktops: true, newNoteShortcut: 'Ctrl+Alt+N' }],
  ])('loadSettings overlays %s on the defaults', async (_name, answer, expected) => {
    const { settings, host } = await inside(() => ok(answer));
    expect(await settings.loadSettings()).toEqual(expected);
    expect(host.requests).toEqual([{ op: 'invoke', cmd: 'get_settings', args: {} }]);
  });

  it('loadSettings gives the defaults silently when the host fails', async () => {
    const { settings } = await inside(() => ({ error: 'сломалось' }));
    expect(await settings.loadSettings()).toEqual(settings.DEFAULT_SETTINGS);
    expect(warn).not.toHaveBeenCalled();
  });

  it('saveSettings sends the whole record and reports success', async () => {
    const { settings, host } = await inside(() => ok(null));
    const rec = { startMode: 'widgets', collapseAfterCopy: true, theme: 'light', widgetsOnAllDesktops: false, newNoteShortcut: 'Super+K' } as const;
    expect(await settings.saveSettings(rec)).toBe(true);
    expect(host.requests).toEqual([{ op: 'invoke', cmd: 'set_settings', args: { settings: rec } }]);
  });

  it('saveSettings warns and answers false when the host refuses', async () => {
    const { settings } = await inside(() => ({ error: 'не найден каталог настроек' }));
    const reasons: string[] = [];
    expect(await settings.saveSettings({ ...settings.DEFAULT_SETTINGS }, (r) => reasons.push(r))).toBe(false);
    expect(reasons).toEqual(['не найден каталог настроек']);
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe('не удалось сохранить настройки:');
    expect(String(warn.mock.calls[0][1])).toContain('не найден каталог настроек');
  });

  it('broadcasts and receives "settings-changed"', async () => {
    const { settings, host, dispatch } = await inside(() => ok(null));
    let calls = 0;
    const cancel = settings.onSettingsChanged(() => calls++);
    await flush();
    await settings.broadcastSettingsChanged();
    expect(host.requests).toContainEqual({ op: 'event.listen', event: 'settings-changed' });
    expect(host.requests).toContainEqual({ op: 'event.emit', event: 'settings-changed', payload: null });
    dispatch('settings-changed', null);
    expect(calls).toBe(1);
    cancel();
    dispatch('settings-changed', null);
    expect(calls).toBe(1);
  });

  it('autostart: query, switch, and the warning of a failed switch', async () => {
    let enabled = false;
    let broken = false;
    const { settings } = await inside((req) => {
      if (broken) return { error: 'нет доступа' };
      if (req.op === 'autostart.is_enabled') return ok(enabled);
      if (req.op === 'autostart.enable') enabled = true;
      if (req.op === 'autostart.disable') enabled = false;
      return ok(null);
    });
    expect(await settings.isAutostartEnabled()).toBe(false);
    expect(await settings.setAutostartEnabled(true)).toBe(true);
    expect(await settings.isAutostartEnabled()).toBe(true);
    broken = true;
    expect(await settings.setAutostartEnabled(false)).toBe(false);
    expect(warn.mock.calls[0][0]).toBe('не удалось изменить автозапуск:');
    expect(await settings.isAutostartEnabled()).toBe(false);
  });
});

describe('settings outside the application', () => {
  it('every operation answers its default at once and sends nothing', async () => {
    const { settings } = await outside();
    expect(await settings.loadSettings()).toEqual({
      startMode: 'window',
      collapseAfterCopy: false,
      theme: 'auto',
      widgetsOnAllDesktops: true,
      newNoteShortcut: 'Ctrl+Alt+N',
    });
    expect(await settings.saveSettings({ ...settings.DEFAULT_SETTINGS })).toBe(false);
    expect(await settings.isAutostartEnabled()).toBe(false);
    expect(await settings.setAutostartEnabled(true)).toBe(false);
    expect(typeof settings.onSettingsChanged(() => {})).toBe('function');
    await settings.broadcastSettingsChanged();
    expect(warn).not.toHaveBeenCalled();
  });
});

describe('applyTheme', () => {
  const root = () => document.documentElement.getAttribute('data-theme');

  function fakeMedia(initial: boolean) {
    const listeners = new Set<() => void>();
    const mq = {
      matches: initial,
      addEventListener: (_: string, f: () => void) => listeners.add(f),
      removeEventListener: (_: string, f: () => void) => listeners.delete(f),
    };
    window.matchMedia = vi.fn(() => mq) as any;
    return {
      set(v: boolean) {
        mq.matches = v;
        listeners.forEach((f) => f());
      },
      listeners,
    };
  }

  it('a fixed value is written as it comes', async () => {
    const { theme } = await outside();
    const cancel = theme.applyTheme('dark');
    expect(root()).toBe('dark');
    cancel();
    expect(root()).toBe('dark');
    theme.applyTheme('light');
    expect(root()).toBe('light');
  });

  it('"auto" outside follows the media query until cancelled', async () => {
    const media = fakeMedia(true);
    const { theme } = await outside();
    const cancel = theme.applyTheme('auto');
    expect(window.matchMedia).toHaveBeenCalledWith('(prefers-color-scheme: dark)');
    expect(root()).toBe('dark');
    media.set(false);
    expect(root()).toBe('light');
    cancel();
    expect(media.listeners.size).toBe(0);
    media.set(true);
    expect(root()).toBe('light');
  });

  it('"auto" inside asks the window, then follows theme-changed', async () => {
    const { theme, host, dispatch } = await inside((req) => ok(req.op === 'window.theme' ? 'dark' : null));
    const cancel = theme.applyTheme('auto');
    await flush();
    expect(root()).toBe('dark');
    expect(host.requests).toContainEqual({ op: 'event.listen', event: 'window:theme-changed' });
    dispatch('window:theme-changed', 'light');
    expect(root()).toBe('light');
    dispatch('window:theme-changed', 'something-else');
    expect(root()).toBe('light');
    dispatch('window:theme-changed', 'dark');
    expect(root()).toBe('dark');
    cancel();
    dispatch('window:theme-changed', 'light');
    expect(root()).toBe('dark');
  });

  it('a cancel before the answer writes nothing and subscribes to nothing', async () => {
    const { theme, host, dispatch } = await inside((req) => ok(req.op === 'window.theme' ? 'dark' : null));
    const cancel = theme.applyTheme('auto');
    cancel();
    await flush();
    expect(root()).toBeNull();
    dispatch('window:theme-changed', 'dark');
    expect(root()).toBeNull();
    expect(host.requests.some((r) => r.op === 'event.listen')).toBe(false);
  });

  it('a failed theme-changed subscription warns with the theme text and keeps the answer', async () => {
    const { theme } = await inside((req) =>
      req.op === 'window.theme' ? ok('dark') : req.op === 'event.listen' ? { error: 'отказано' } : ok(),
    );
    theme.applyTheme('auto');
    await flush();
    await flush();
    expect(root()).toBe('dark');
    expect(warn.mock.calls.map((c: unknown[]) => c[0])).toEqual(['не удалось определить тему системы:']);
    expect(String(warn.mock.calls[0][1])).toContain('отказано');
  });

  it('a failed query warns and keeps the previous value', async () => {
    document.documentElement.setAttribute('data-theme', 'light');
    const { theme, host } = await inside(() => ({ error: 'нет окна' }));
    theme.applyTheme('auto');
    await flush();
    expect(root()).toBe('light');
    expect(warn.mock.calls[0][0]).toBe('не удалось определить тему системы:');
    expect(host.requests.some((r) => r.op === 'event.listen')).toBe(false);
  });
});

describe('the host\'s boot record', () => {
  const base = { startMode: 'window', collapseAfterCopy: true, widgetsOnAllDesktops: true, newNoteShortcut: '' };

  it.each([
    ['"auto" takes the desktop\'s dark', { theme: 'dark', settings: { ...base, theme: 'auto' } }, 'dark'],
    ['"auto" takes the desktop\'s light', { theme: 'light', settings: { ...base, theme: 'auto' } }, 'light'],
    ['a chosen theme wins over the desktop', { theme: 'dark', settings: { ...base, theme: 'light' } }, 'light'],
    ['broken settings fall back to "auto"', { theme: 'dark', settings: 'bogus' }, 'dark'],
    ['no desktop preference: no record', { theme: 'blue', settings: { ...base, theme: 'dark' } }, null],
    ['no record at all', undefined, null],
  ])('%s', async (_name, record, expected) => {
    (window as any).__listorikBoot = record;
    vi.resetModules();
    const boot = await import('./boot');
    expect(boot.bootTheme()).toBe(expected);
    delete (window as any).__listorikBoot;
  });

  it('a record handed over later replaces the one read at start, settings laid over the defaults', async () => {
    (window as any).__listorikBoot = { theme: 'light', settings: { ...base, theme: 'auto' } };
    vi.resetModules();
    const boot = await import('./boot');
    expect(boot.bootTheme()).toBe('light');
    boot.setBootRecord({ theme: 'dark', settings: { theme: 'auto', collapseAfterCopy: true } });
    expect(boot.bootTheme()).toBe('dark');
    expect(boot.bootRecord()?.settings).toEqual({ ...base, theme: 'auto', newNoteShortcut: 'Ctrl+Alt+N' });
    boot.setBootRecord(null);
    expect(boot.bootRecord()).toBeNull();
    delete (window as any).__listorikBoot;
  });
});

describe('the theme on the root element', () => {
  it('is not written again with the value it has (a write restyles the whole document)', async () => {
    const { theme } = await outside();
    const seen: string[] = [];
    const observer = new MutationObserver((records) => records.forEach((r) => seen.push(String(r.attributeName))));
    observer.observe(document.documentElement, { attributes: true, attributeFilter: ['data-theme'] });
    theme.setTheme('dark');
    theme.setTheme('dark');
    theme.applyTheme('dark');
    theme.setTheme('light');
    await flush();
    observer.disconnect();
    expect(seen).toEqual(['data-theme', 'data-theme']);
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
  });
});
