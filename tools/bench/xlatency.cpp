// Input-to-screen latency as the X server sees it: sends real key events (XTest) to the focused
// window and reads the first repaint of a top-level window after each (XDamage); or watches new
// top-level windows appear and records when their content settles. Driven by
// scripts/bench-speed.py; usable by hand too. All times are CLOCK_MONOTONIC nanoseconds, the
// clock Python's time.monotonic_ns() reads, so a driver can relate them to its own actions.
//
//   xlatency keys WINDOW [--count N] [--interval-ms MS] [--pause-ms MIN-MAX] [--timeout-ms MS]
//                        [--text TEXT]
//       Types TEXT (over and over) one key every MS ms, pausing MIN to MAX ms (spread evenly
//       over the words) after each space as a person does between words; the pauses let a
//       program's delayed saves land while typing goes on. One line per key: "key INDEX LATENCY_NS X Y W H STRAY", LATENCY_NS being the time from
//       the key press to the first damage of WINDOW (-1 when none came within the timeout),
//       X Y W H the damaged box, STRAY the damage seen since the previous key's frame had
//       come (repaints that were not the answer to a key). Ends with "done".
//   xlatency idle WINDOW MS
//       "idle EVENTS [T:X,Y,WxH]...": damage events of WINDOW in MS milliseconds with no input
//       sent, each with its time from the start and its box.
//   xlatency watch
//       Reads commands on stdin, writes answers on stdout; see watch() below.
//
// WINDOW is an X window id (decimal or 0x hex). A GTK 3 top-level window is one native X window
// with everything drawn into it, so its damage is what the program paints; the window
// manager's frame is another window and does not count.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

Display* dpy = nullptr;
int damage_event = 0;
int damage_error = 0;
int x_errors = 0;

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Windows go away while watched (a window closed, a capture racing an unmap): count, go on.
int on_x_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "xlatency: %s\n", what);
  exit(2);
}

Window parse_window(const char* s) {
  char* end = nullptr;
  unsigned long v = strtoul(s, &end, 0);
  if (!end || *end || v == 0) fail("bad window id");
  return Window(v);
}

void open_display() {
  dpy = XOpenDisplay(nullptr);
  if (!dpy) fail("cannot open the display");
  int ev = 0, err = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(dpy, &ev, &err, &major, &minor)) fail("no XTEST extension");
  if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) fail("no DAMAGE extension");
  XSetErrorHandler(on_x_error);
}

// Waits for the next damage event of one of `watched` (any when empty) until `deadline`;
// true with the event in `out`. Other events are passed to `other`.
template <typename Other>
bool next_damage(int64_t deadline, XDamageNotifyEvent* out, Other&& other) {
  for (;;) {
    while (XPending(dpy)) {
      XEvent e;
      XNextEvent(dpy, &e);
      if (e.type == damage_event + XDamageNotify) {
        *out = *reinterpret_cast<XDamageNotifyEvent*>(&e);
        return true;
      }
      other(e);
    }
    int64_t left = deadline - now_ns();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(dpy), POLLIN, 0};
    poll(&p, 1, int((left + 999999) / 1000000));
  }
}

bool next_damage(int64_t deadline, XDamageNotifyEvent* out) {
  return next_damage(deadline, out, [](XEvent&) {});
}

KeyCode keycode_for(char c) {
  KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : KeySym(c);
  KeyCode code = XKeysymToKeycode(dpy, sym);
  if (!code) fail("a character of the text has no key on this keyboard");
  return code;
}

// Keeps the pointer off every window: with a software cursor (Xvfb) a pointer that is hidden or
// redrawn over the window would paint into it, and that is not the program's repaint.
void park_pointer() {
  Screen* s = DefaultScreenOfDisplay(dpy);
  XTestFakeMotionEvent(dpy, DefaultScreen(dpy), WidthOfScreen(s) - 1, HeightOfScreen(s) - 1, CurrentTime);
  XSync(dpy, False);
}

// A new damage object reports the whole window at once: that is not a repaint, so it goes.
Damage track(Window win) {
  Damage damage = XDamageCreate(dpy, win, XDamageReportBoundingBox);
  XSync(dpy, False);
  XDamageSubtract(dpy, damage, None, None);
  XSync(dpy, False);
  while (XPending(dpy)) {
    XEvent e;
    XNextEvent(dpy, &e);
  }
  return damage;
}

int keys(Window win, int count, int interval_ms, int pause_min, int pause_max, int timeout_ms,
         const std::string& text) {
  park_pointer();
  Damage damage = track(win);
  XDamageNotifyEvent ev;

  int stray = 0;
  int64_t last_press = 0;
  int wait_ms = 0;
  uint32_t words = 0;
  for (int i = 0; i < count; ++i) {
    // Until the next key is due, any damage is not the answer to a key.
    int64_t due = last_press + int64_t(wait_ms) * 1000000;
    while (now_ns() < due && next_damage(due, &ev)) {
      ++stray;
      XDamageSubtract(dpy, damage, None, None);
    }
    char ch = text[size_t(i) % text.size()];
    KeyCode code = keycode_for(ch);
    wait_ms = interval_ms;
    if (ch == ' ' && pause_max > 0) {
      // A fixed stride through the range (golden ratio): every pause length occurs, no pattern.
      double frac = double((++words * 2654435769u) >> 8) / double(1u << 24);
      wait_ms = pause_min + int(frac * (pause_max - pause_min));
    }
    int64_t t0 = now_ns();
    XTestFakeKeyEvent(dpy, code, True, CurrentTime);
    XFlush(dpy);
    last_press = t0;
    int64_t latency = -1;
    int x = 0, y = 0, w = 0, h = 0;
    if (next_damage(t0 + int64_t(timeout_ms) * 1000000, &ev)) {
      latency = now_ns() - t0;
      x = ev.area.x, y = ev.area.y, w = ev.area.width, h = ev.area.height;
      XDamageSubtract(dpy, damage, None, None);
    }
    XTestFakeKeyEvent(dpy, code, False, CurrentTime);
    XFlush(dpy);
    printf("key %d %lld %d %d %d %d %d\n", i, (long long)latency, x, y, w, h, stray);
    fflush(stdout);
    stray = 0;
  }
  // Damage after the last key's frame (a second frame, a save landing) within one interval.
  int64_t end = last_press + int64_t(interval_ms) * 1000000;
  while (next_damage(end, &ev)) {
    ++stray;
    XDamageSubtract(dpy, damage, None, None);
  }
  printf("done %d\n", stray);
  XDamageDestroy(dpy, damage);
  XSync(dpy, False);
  return 0;
}

int idle(Window win, int ms) {
  park_pointer();
  Damage damage = track(win);
  int events = 0;
  std::string boxes;
  XDamageNotifyEvent ev;
  int64_t start = now_ns(), end = start + int64_t(ms) * 1000000;
  while (next_damage(end, &ev)) {
    ++events;
    char b[96];
    snprintf(b, sizeof b, " %lldms:%d,%d,%dx%d", (long long)((now_ns() - start) / 1000000), ev.area.x, ev.area.y,
             ev.area.width, ev.area.height);
    boxes += b;
    XDamageSubtract(dpy, damage, None, None);
  }
  printf("idle %d%s\n", events, boxes.c_str());
  XDamageDestroy(dpy, damage);
  XSync(dpy, False);
  return 0;
}

// ---- watching new windows -----------------------------------------------------------------

constexpr int BLOCK = 8;

// A window's pixels reduced to one hash per 8×8 block: enough to tell where two frames differ,
// small enough to keep every frame of a start.
struct Capture {
  int64_t t = 0;  // when the damage that led to it arrived
  int w = 0, h = 0;
  std::vector<uint32_t> blocks;
};

struct Watched {
  Damage damage = 0;
  bool mapped = false;
  int64_t created = 0, mapped_at = 0, first_damage = 0, last_damage = 0;
  int failed_captures = 0;
  std::string cls;
  std::vector<Capture> captures;
};

bool capture(Window win, Capture* out) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy, win, &a) || a.map_state != IsViewable) return false;
  int errors = x_errors;
  XImage* img = XGetImage(dpy, win, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!img || x_errors != errors) {
    if (img) XDestroyImage(img);
    return false;
  }
  out->w = a.width;
  out->h = a.height;
  if (const char* dir = getenv("XLATENCY_DUMP")) {
    // Every captured frame as a picture, to see with one's own eyes what "settled" matched.
    static int n = 0;
    char path[512];
    snprintf(path, sizeof path, "%s/%lu-%03d-%lld.ppm", dir, win, n++, (long long)(out->t / 1000000));
    if (FILE* f = fopen(path, "wb")) {
      fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
          unsigned long px = XGetPixel(img, x, y);
          unsigned char rgb[3] = {static_cast<unsigned char>(px >> 16), static_cast<unsigned char>(px >> 8),
                                  static_cast<unsigned char>(px)};
          fwrite(rgb, 1, 3, f);
        }
      fclose(f);
    }
  }
  int bw = (a.width + BLOCK - 1) / BLOCK, bh = (a.height + BLOCK - 1) / BLOCK;
  out->blocks.assign(size_t(bw) * size_t(bh), 2166136261u);
  const bool direct = img->bits_per_pixel == 32;
  for (int y = 0; y < a.height; ++y) {
    uint32_t* row = out->blocks.data() + size_t(y / BLOCK) * size_t(bw);
    const auto* line = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * size_t(img->bytes_per_line));
    for (int x = 0; x < a.width; ++x) {
      uint32_t px = (direct ? line[x] : uint32_t(XGetPixel(img, x, y))) & 0xffffff;
      uint32_t& hsh = row[x / BLOCK];
      hsh = (hsh ^ px) * 16777619u;
    }
  }
  XDestroyImage(img);
  return true;
}

// Blocks inside the rectangle (window coordinates) where two captures differ.
int differing(const Capture& a, const Capture& b, int rx, int ry, int rw, int rh) {
  int bx0 = rx / BLOCK, by0 = ry / BLOCK;
  int bx1 = (rx + rw + BLOCK - 1) / BLOCK, by1 = (ry + rh + BLOCK - 1) / BLOCK;
  int abw = (a.w + BLOCK - 1) / BLOCK, abh = (a.h + BLOCK - 1) / BLOCK;
  int bbw = (b.w + BLOCK - 1) / BLOCK, bbh = (b.h + BLOCK - 1) / BLOCK;
  int n = 0;
  for (int by = by0; by < by1; ++by)
    for (int bx = bx0; bx < bx1; ++bx) {
      bool in_a = bx < abw && by < abh, in_b = bx < bbw && by < bbh;
      if (!in_a || !in_b || a.w != b.w || a.h != b.h) {
        ++n;  // a different size is a different frame
        continue;
      }
      if (a.blocks[size_t(by) * size_t(abw) + size_t(bx)] != b.blocks[size_t(by) * size_t(bbw) + size_t(bx)]) ++n;
    }
  return n;
}

std::string wm_class(Window w) {
  XClassHint hint{};
  if (!XGetClassHint(dpy, w, &hint)) return {};
  std::string s = hint.res_class ? hint.res_class : "";
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return s;
}

// Commands (one per line on stdin); answers on stdout:
//   (at start)           → "ready"
//   list                 → "window ID CLASS CREATED_NS MAPPED_NS FIRST_DAMAGE_NS CAPTURES FAILED"
//                          per mapped top-level window of a client, then "end" (FAILED: frames
//                          that could not be read, the window being unviewable at the time)
//   quiet ID MS          → waits until ID had no damage for MS ms (at most 20 s), then takes
//                          the settled frame: "quiet ID 1" (or "quiet ID 0" when it never
//                          settled) — the reference for "settled" below
//   settled ID X Y W H   → "settled ID T_NS DIFFERING": the first frame after which the
//                          rectangle (window coordinates) looked as in the settled frame
//                          (-1 when no frame did); DIFFERING is how many 8×8 blocks of the
//                          rectangle the frame before it still had different
//   quit
// Captures read the window's own pixels (see the Composite redirection below), so windows may
// overlap. Top-level windows of clients are recognised at creation (children of the root window that
// are not override-redirect), so the watch sees them from their first pixel; window manager
// frames are told apart by having no WM_CLASS once mapped.
int watch() {
  Window root = DefaultRootWindow(dpy);
  park_pointer();
  // Without a compositor a window's pixels exist only where it is not covered, and widgets may
  // well open on top of each other: every top-level window gets a picture of its own (the server
  // still puts them on the screen), so a capture shows that window whatever covers it.
  int cev = 0, cerr = 0;
  if (!XCompositeQueryExtension(dpy, &cev, &cerr)) fail("no Composite extension");
  XCompositeRedirectSubwindows(dpy, root, CompositeRedirectAutomatic);
  XSelectInput(dpy, root, SubstructureNotifyMask);
  XSync(dpy, False);
  std::map<Window, Watched> windows;
  std::map<Window, Capture> settled;
  printf("ready\n");
  fflush(stdout);
  std::string line;
  const bool debug = getenv("XLATENCY_DEBUG") != nullptr;
  // A window can be mapped before the server has our interest in its structure (it is created
  // and mapped at once, and our selection races the window manager): ask the server instead.
  auto refresh = [&](Window win, Watched& w) {
    if (w.mapped) return;
    XWindowAttributes a;
    if (XGetWindowAttributes(dpy, win, &a) && a.map_state != IsUnmapped) {
      w.mapped = true;
      w.mapped_at = now_ns();
      w.cls = wm_class(win);
    }
  };
  auto handle = [&](XEvent& e) {
    if (debug)
      fprintf(stderr, "%lld event %d window 0x%lx\n", (long long)(now_ns() / 1000000), e.type,
              e.type == damage_event + XDamageNotify ? reinterpret_cast<XDamageNotifyEvent*>(&e)->drawable
                                                     : e.xany.window);
    if (e.type == CreateNotify && e.xcreatewindow.parent == root && !e.xcreatewindow.override_redirect) {
      Watched& w = windows[e.xcreatewindow.window];
      w.created = now_ns();
      XSelectInput(dpy, e.xcreatewindow.window, StructureNotifyMask);
      w.damage = XDamageCreate(dpy, e.xcreatewindow.window, XDamageReportNonEmpty);
    } else if (e.type == MapNotify && e.xmap.event == e.xmap.window) {
      auto it = windows.find(e.xmap.window);
      if (it != windows.end() && !it->second.mapped) {
        it->second.mapped = true;
        it->second.mapped_at = now_ns();
        it->second.cls = wm_class(e.xmap.window);
      }
    } else if (e.type == DestroyNotify && e.xdestroywindow.event == e.xdestroywindow.window) {
      windows.erase(e.xdestroywindow.window);
    } else if (e.type == damage_event + XDamageNotify) {
      auto* d = reinterpret_cast<XDamageNotifyEvent*>(&e);
      int64_t t = now_ns();
      XDamageSubtract(dpy, d->damage, None, None);
      auto it = windows.find(d->drawable);
      if (it == windows.end()) return;
      Watched& w = it->second;
      if (!w.first_damage) w.first_damage = t;
      w.last_damage = t;
      refresh(d->drawable, w);
      if (!w.mapped) return;
      // Damage already queued behind this one is part of the same frame.
      XSync(dpy, False);
      XEvent more;
      while (XCheckTypedWindowEvent(dpy, d->drawable, damage_event + XDamageNotify, &more))
        XDamageSubtract(dpy, reinterpret_cast<XDamageNotifyEvent*>(&more)->damage, None, None);
      Capture c;
      c.t = t;
      if (capture(d->drawable, &c)) {
        w.captures.push_back(std::move(c));
      } else {
        ++w.failed_captures;
        if (debug) fprintf(stderr, "capture of 0x%lx failed\n", d->drawable);
      }
    }
  };
  auto pump = [&](int64_t deadline) {
    XDamageNotifyEvent ev;
    while (next_damage(deadline, &ev, handle)) {
      XEvent e;
      memcpy(&e, &ev, sizeof ev);
      handle(e);
    }
  };
  char buf[4096];
  std::string pending;
  for (;;) {
    pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {0, POLLIN, 0}};
    pump(now_ns());
    poll(p, 2, 100);
    if (!(p[1].revents & (POLLIN | POLLHUP))) continue;
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    pending.append(buf, size_t(n));
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      char cmd[32] = {0};
      unsigned long id = 0;
      int a = 0, b = 0, c = 0, d = 0;
      int fields = sscanf(line.c_str(), "%31s %lu %d %d %d %d", cmd, &id, &a, &b, &c, &d);
      pump(now_ns());
      if (!strcmp(cmd, "quit")) return 0;
      if (!strcmp(cmd, "list")) {
        for (auto& [win, w] : windows) refresh(win, w);
        for (auto& [win, w] : windows)
          if (w.mapped && !w.cls.empty())
            printf("window %lu %s %lld %lld %lld %zu %d\n", win, w.cls.c_str(), (long long)w.created,
                   (long long)w.mapped_at, (long long)w.first_damage, w.captures.size(), w.failed_captures);
        printf("end\n");
      } else if (!strcmp(cmd, "quiet") && fields >= 3) {
        auto it = windows.find(Window(id));
        bool ok = false;
        if (it != windows.end()) {
          int64_t give_up = now_ns() + 20 * 1000000000LL;
          while (now_ns() < give_up) {
            pump(now_ns() + int64_t(a) * 1000000);
            if (now_ns() - it->second.last_damage >= int64_t(a) * 1000000) {
              ok = true;
              break;
            }
          }
          Capture s;
          s.t = now_ns();
          ok = capture(Window(id), &s) && ok;
          settled[Window(id)] = std::move(s);
        }
        printf("quiet %lu %d\n", id, ok ? 1 : 0);
      } else if (!strcmp(cmd, "settled") && fields == 6) {
        auto it = windows.find(Window(id));
        auto st = settled.find(Window(id));
        long long t = -1;
        int before = -1;
        if (it != windows.end() && st != settled.end()) {
          for (const Capture& c2 : it->second.captures) {
            int diff = differing(c2, st->second, a, b, c, d);
            if (diff == 0) {
              t = c2.t;
              break;
            }
            before = diff;
          }
        }
        printf("settled %lu %lld %d\n", id, t, before);
      } else if (!strcmp(cmd, "dump")) {
        for (auto& [win, w] : windows)
          fprintf(stderr, "watched 0x%lx mapped=%d class=%s frames=%zu\n", win, int(w.mapped), w.cls.c_str(),
                  w.captures.size());
        printf("dumped\n");
      } else {
        printf("error %s\n", line.c_str());
      }
      fflush(stdout);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) fail("usage: xlatency keys WINDOW [options] | idle WINDOW MS | watch");
  std::string mode = argv[1];
  open_display();
  if (mode == "keys" && argc >= 3) {
    Window win = parse_window(argv[2]);
    int count = 40, interval = 150, timeout = 2000, pause_min = 0, pause_max = 0;
    std::string text = "the quick brown fox jumps over the lazy dog ";
    for (int i = 3; i + 1 < argc; i += 2) {
      std::string opt = argv[i];
      if (opt == "--count") count = atoi(argv[i + 1]);
      else if (opt == "--interval-ms") interval = atoi(argv[i + 1]);
      else if (opt == "--timeout-ms") timeout = atoi(argv[i + 1]);
      else if (opt == "--pause-ms") {
        if (sscanf(argv[i + 1], "%d-%d", &pause_min, &pause_max) != 2 || pause_min > pause_max) fail("bad --pause-ms");
      }
      else if (opt == "--text") text = argv[i + 1];
      else fail("unknown option");
    }
    if (text.empty() || count <= 0) fail("nothing to type");
    return keys(win, count, interval, pause_min, pause_max, timeout, text);
  }
  if (mode == "idle" && argc == 4) return idle(parse_window(argv[2]), atoi(argv[3]));
  if (mode == "watch") return watch();
  fail("usage: xlatency keys WINDOW [options] | idle WINDOW MS | watch");
}
