// A stand-in for the application's host in unit tests: answers the shell's requests from a
// small window model and records them. Install it before ui/shell is first imported.
import type { MonitorInfo } from '../shell/protocol';

export interface HostRequest {
  op: string;
  [key: string]: any;
}

export class TestHost {
  labels = new Set<string>(['main']);
  scale = 1;
  outer = { x: 0, y: 0 };
  inner = { width: 320, height: 380 };
  monitor: MonitorInfo | null = { x: 0, y: 0, width: 1920, height: 1080, scaleFactor: 1 };
  wallpaper: string | { error: string } = 'data:image/png;base64,AAAA';
  commands: Record<string, (args: any) => unknown> = {};
  requests: HostRequest[] = [];
  /** Requests to hold back until released (by op), to test late answers. */
  held = new Map<string, Array<() => void>>();
  holdOps = new Set<string>();

  reset(): void {
    this.labels = new Set(['main']);
    this.scale = 1;
    this.outer = { x: 0, y: 0 };
    this.inner = { width: 320, height: 380 };
    this.monitor = { x: 0, y: 0, width: 1920, height: 1080, scaleFactor: 1 };
    this.wallpaper = 'data:image/png;base64,AAAA';
    this.commands = {};
    this.requests = [];
    this.held.clear();
    this.holdOps.clear();
  }

  ops(name?: string): HostRequest[] {
    return name ? this.requests.filter((r) => r.op === name) : this.requests;
  }

  invoked(cmd: string): HostRequest[] {
    return this.requests.filter((r) => r.op === 'invoke' && r.cmd === cmd);
  }

  release(op: string): void {
    for (const go of this.held.get(op) ?? []) go();
    this.held.delete(op);
  }

  /** Delivers an event the way the host does, by calling the document's dispatcher. */
  dispatch(event: string, payload: unknown): void {
    (window as any).__listorikShell.dispatch(event, payload);
  }

  private answer(req: HostRequest): { ok: unknown } | { error: string } {
    switch (req.op) {
      case 'invoke': {
        if (req.cmd === 'desktop_wallpaper') {
          return typeof this.wallpaper === 'string' ? { ok: this.wallpaper } : this.wallpaper;
        }
        const f = this.commands[req.cmd];
        if (f) {
          try {
            return { ok: f(req.args) ?? null };
          } catch (e) {
            return { error: String((e as Error).message ?? e) };
          }
        }
        if (req.cmd === 'round_window_corners') return { ok: null };
        if (req.cmd === 'get_settings') return { ok: { startMode: 'window', collapseAfterCopy: false, theme: 'auto' } };
        return { error: `неизвестная команда ${req.cmd}` };
      }
      case 'event.emit':
        // Broadcasts reach the sender too.
        setTimeout(() => this.dispatch(req.event, req.payload), 0);
        return { ok: null };
      case 'window.list':
        return { ok: [...this.labels] };
      case 'window.create':
        this.labels.add(req.label);
        return { ok: null };
      case 'window.close':
        if (req.label !== undefined && !this.labels.has(req.label)) return { error: 'нет такого окна' };
        if (req.label !== undefined) this.labels.delete(req.label);
        return { ok: null };
      case 'window.scale_factor':
        return { ok: this.scale };
      case 'window.outer_position':
        return { ok: { ...this.outer } };
      case 'window.inner_size':
        return { ok: { ...this.inner } };
      case 'window.set_size':
        this.inner = { width: Math.round(req.width * this.scale), height: Math.round(req.height * this.scale) };
        return { ok: null };
      case 'window.current_monitor':
        return { ok: this.monitor };
      case 'window.theme':
        return { ok: 'light' };
      default:
        return { ok: null };
    }
  }

  install(): void {
    (globalThis as any).webkit = {
      messageHandlers: {
        shell: {
          postMessage: (message: string) => {
            const req = JSON.parse(message) as HostRequest;
            this.requests.push(req);
            const reply = () => JSON.stringify(this.answer(req));
            if (this.holdOps.has(req.op)) {
              return new Promise((resolve) => {
                const list = this.held.get(req.op) ?? [];
                list.push(() => resolve(reply()));
                this.held.set(req.op, list);
              });
            }
            return Promise.resolve().then(reply);
          },
        },
      },
    };
  }
}
