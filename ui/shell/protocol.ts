// The contract between the host and the document: this comment is the one place it is written
// down; host/platform/linux/bridge.cpp implements the host's half.
//
// Document → host
//   window.webkit.messageHandlers.shell.postMessage(JSON.stringify(request)) returns a promise
//   of a JSON text: {"ok": value} or {"error": "text"}.
//   request = {op: string, ...params}
//   The message is a string of at most 8 MiB whose JSON nests at most 64 levels (the request
//   object is level 1) and repeats no key; anything else answers an error and does nothing.
//
//   op "invoke"            {cmd, args}          a host command of the command table; never
//                                               permission-checked. Unknown cmd → error.
//   every other op is a shell operation, checked against the window permissions (the calling
//   view's window label and its document's origin) before it runs; a refusal answers
//   {"error": "операция «<op>» запрещена для этого окна"}.
//
//   event.listen           {event}              start delivering <event> to this document
//   event.unlisten         {event}
//   event.emit             {event, payload}     broadcast to every listening document and to
//                                               host-side listeners (the sender included)
//   event.emit_to          {target, event, payload}   to the window labelled target only
//   window.list            {}                   → [label, ...]
//   window.create          {label, url, title, width, height, x?, y?, minWidth, minHeight,
//                           decorations, transparent, alwaysOnTop, skipTaskbar, resizable,
//                           maximizable, shadow}   url relative to app://localhost/;
//                                               label "main" or "sticky-…" only; sizes as
//                                               for set_size, x/y as for set_position
//   window.show | hide | close | minimize | set_focus   {label?}
//   window.is_visible | is_minimized                    {label?} → boolean
//   window.scale_factor    {label?}             → number
//   window.outer_position  {label?}             → {x, y}           physical px
//   window.inner_size      {label?}             → {width, height}  physical px
//   window.set_size        {label?, width, height}   logical px (inner size); 1 to 32767,
//                                               fitted to the monitor's work area
//   window.set_position    {label?, x, y}            logical px (outer position), ±32767
//   window.set_always_on_top {label?, value}
//   window.start_dragging  {label?}             move-drag with the pressed primary button
//   window.start_resize_dragging {label?, edge}  resize-drag by the window manager with the
//                                               pressed primary button; edge is one of
//                                               "n" "ne" "e" "se" "s" "sw" "w" "nw"
//   window.theme           {label?}             → "dark" | "light"
//   window.current_monitor {label?}             → {x, y, width, height, scaleFactor} | null
//                                               (physical px)
//   autostart.enable | autostart.disable | autostart.is_enabled (→ boolean)
//   app.tray_shown         {}                   → boolean: a tray host shows the tray item
//                                               (true while the first wait for one runs)
//   app.exit               {}                   ends the program with status 0, as the tray's
//                                               "Выход" does (documents flush first)
//   A missing label means the calling window. Closing a window first lets its document write
//   what it still holds (see flush below), at most about one second.
//
// Host → document
//   The host evaluates  window.__listorikShell.dispatch(eventName, payload)  in the documents
//   that listen to eventName. Window events go to the window's own document only:
//     "window:moved"          {x, y}           physical px, outer position
//     "window:resized"        {width, height}  physical px, inner size
//     "window:theme-changed"  "dark" | "light"
//   Broadcast to every listening document:
//     "tray-availability"     boolean          a tray host started (true) or stopped (false)
//                                              showing the tray item; false also when none
//                                              appeared within about 3 s of the start
//   Before a window closes and before the application exits, the host awaits
//   window.__listorikShell.flush() (bounded wait) so pending note saves reach the store.

export type Reply<T> = { ok: T } | { error: string };

export interface MonitorInfo {
  x: number;
  y: number;
  width: number;
  height: number;
  scaleFactor: number;
}

export interface WindowOptions {
  label: string;
  url: string;
  title: string;
  width: number;
  height: number;
  x?: number;
  y?: number;
  minWidth?: number;
  minHeight?: number;
  decorations?: boolean;
  transparent?: boolean;
  alwaysOnTop?: boolean;
  skipTaskbar?: boolean;
  resizable?: boolean;
  maximizable?: boolean;
  shadow?: boolean;
}
