// The GPU probe. EGL is loaded only when a render node opens, so a machine without a GPU pays
// for nothing but a look into /dev/dri.
#include "platform/linux/graphics.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace listorik::gtk {
namespace {

constexpr const char* kDriDir = "/dev/dri";

// The empty string means no node was found, or that the folder could not be opened; probe_graphics
// then ends without loading EGL.
std::string first_render_node() {
  std::vector<std::string> nodes;
  if (DIR* dir = opendir(kDriDir)) {
    while (dirent* e = readdir(dir))
      if (std::strncmp(e->d_name, "renderD", 7) == 0) nodes.push_back(std::string(kDriDir) + "/" + e->d_name);
    closedir(dir);
  }
  // readdir promises no order, so sorting makes the choice repeatable: with renderD129 and
  // renderD128 present, renderD128 is taken.
  std::sort(nodes.begin(), nodes.end());
  return nodes.empty() ? std::string() : nodes.front();
}

// GL entry points and values the test needs, without linking GL.
constexpr unsigned kGlColorBufferBit = 0x4000, kGlRgba = 0x1908, kGlUnsignedByte = 0x1401, kGlRenderer = 0x1F01;
using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
using FinishFn = void (*)();
using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
using GetStringFn = const unsigned char* (*)(unsigned);

/// Paints one cleared frame on the node's device and reads it back; false with the reason.
bool test_paint(const std::string& node, std::string& renderer) {
  // `renderer` serves both outcomes: the reason when an early step fails, the GL renderer's name
  // once a frame has been read back.
  void* lib = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    renderer = "libEGL.so.1 not loadable";
    return false;
  }
  auto get = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib, "eglGetProcAddress"));
  if (!get) {
    renderer = "eglGetProcAddress missing";
    return false;
  }
  // Every other entry point is resolved through eglGetProcAddress, so the program needs no
  // link-time dependency on EGL or GL.
  auto proc = [&](const char* name) { return reinterpret_cast<void*>(get(name)); };
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(proc("eglQueryDevicesEXT"));
  auto device_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(proc("eglQueryDeviceStringEXT"));
  auto platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(proc("eglGetPlatformDisplayEXT"));
  auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(proc("eglInitialize"));
  auto terminate = reinterpret_cast<PFNEGLTERMINATEPROC>(proc("eglTerminate"));
  auto bind_api = reinterpret_cast<PFNEGLBINDAPIPROC>(proc("eglBindAPI"));
  auto choose_config = reinterpret_cast<PFNEGLCHOOSECONFIGPROC>(proc("eglChooseConfig"));
  auto create_context = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(proc("eglCreateContext"));
  auto destroy_context = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(proc("eglDestroyContext"));
  auto create_pbuffer = reinterpret_cast<PFNEGLCREATEPBUFFERSURFACEPROC>(proc("eglCreatePbufferSurface"));
  auto destroy_surface = reinterpret_cast<PFNEGLDESTROYSURFACEPROC>(proc("eglDestroySurface"));
  auto make_current = reinterpret_cast<PFNEGLMAKECURRENTPROC>(proc("eglMakeCurrent"));
  auto clear_color = reinterpret_cast<ClearColorFn>(proc("glClearColor"));
  auto clear = reinterpret_cast<ClearFn>(proc("glClear"));
  auto finish = reinterpret_cast<FinishFn>(proc("glFinish"));
  auto read_pixels = reinterpret_cast<ReadPixelsFn>(proc("glReadPixels"));
  auto get_string = reinterpret_cast<GetStringFn>(proc("glGetString"));
  // All pointers are checked together before the first call, so the code below can use them,
  // cleanup included, without further tests.
  if (!query_devices || !device_string || !platform_display || !initialize || !terminate || !bind_api ||
      !choose_config || !create_context || !destroy_context || !create_pbuffer || !destroy_surface ||
      !make_current || !clear_color || !clear || !finish || !read_pixels || !get_string) {
    renderer = "EGL device enumeration or GL entry points missing";
    return false;
  }

  EGLDeviceEXT devices[16];
  EGLint count = 0;
  // A failed query counts as zero devices and ends in the "no EGL device" answer below. At most 16
  // devices are looked at.
  if (!query_devices(16, devices, &count)) count = 0;
  EGLDeviceEXT device = EGL_NO_DEVICE_EXT;
  for (EGLint i = 0; i < count && device == EGL_NO_DEVICE_EXT; i++) {
    // The path is null for a device that does not report a render node, such as a software one,
    // hence the test before comparing. Matching by path ties the paint to the node that was
    // opened, not to whichever device EGL lists first.
    const char* file = device_string(devices[i], EGL_DRM_RENDER_NODE_FILE_EXT);
    if (file && node == file) device = devices[i];
  }
  if (device == EGL_NO_DEVICE_EXT) {
    renderer = "no EGL device drives " + node;
    return false;
  }
  // A display made from the device itself needs no X or Wayland connection.
  EGLDisplay display = platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !initialize(display, &major, &minor)) {
    renderer = "eglInitialize failed";
    return false;
  }
  // Once the display is initialized, failures no longer return early: they set the reason and fall
  // through to the shared cleanup.
  bool painted = false;
  // Eight bits per channel are requested so that the colour read back can be compared closely with
  // the one painted.
  const EGLint config_attribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                   EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
  const EGLint context_attribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  // The off-screen surface is 4 by 4 pixels, enough for the single pixel read at (1, 1).
  const EGLint surface_attribs[] = {EGL_WIDTH, 4, EGL_HEIGHT, 4, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint configs = 0;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  if (!bind_api(EGL_OPENGL_ES_API) || !choose_config(display, config_attribs, &config, 1, &configs) || configs < 1) {
    renderer = "no GLES2 pbuffer configuration";
  } else if ((context = create_context(display, config, EGL_NO_CONTEXT, context_attribs)) == EGL_NO_CONTEXT ||
             (surface = create_pbuffer(display, config, surface_attribs)) == EGL_NO_SURFACE ||
             !make_current(display, surface, surface, context)) {
    renderer = "no GLES2 context on the device";
  } else {
    // As bytes these are 0.2 × 255 = 51, 0.4 × 255 = 102 and 0.6 × 255 = 153, the values expected
    // below. Three different channels also reveal swapped or blank output.
    clear_color(0.2f, 0.4f, 0.6f, 1.0f);
    clear(kGlColorBufferBit);
    finish();
    // Starts as zeros, so a read that writes nothing fails the comparison.
    unsigned char px[4] = {0, 0, 0, 0};
    read_pixels(1, 1, 1, 1, kGlRgba, kGlUnsignedByte, px);
    // Allows for rounding in the driver: for 51, anything from 49 to 53 passes. Alpha is compared
    // exactly, since 1.0 maps to 255.
    auto near = [](int got, int want) { return std::abs(got - want) <= 2; };
    // Has to be asked while the context is still current.
    const auto* name = get_string(kGlRenderer);
    renderer = name ? reinterpret_cast<const char*>(name) : "an unnamed renderer";
    painted = near(px[0], 51) && near(px[1], 102) && near(px[2], 153) && px[3] == 255;
    if (!painted) renderer += " read back a wrong colour";
    // The context is released first, because EGL postpones destroying a context or surface that is
    // still current.
    make_current(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }
  if (surface != EGL_NO_SURFACE) destroy_surface(display, surface);
  if (context != EGL_NO_CONTEXT) destroy_context(display, context);
  terminate(display);
  // The library stays loaded: some drivers do not survive being unloaded.
  return painted;
}

}  // namespace

// Stops at the first fact that settles the matter; fields not reached keep their defaults, and
// decide_rendering works from what was filled in.
GraphicsFacts probe_graphics() {
  GraphicsFacts f;
  f.asked = parse_rendering_choice(std::getenv("LISTORIK_RENDERING"));
  // An explicit choice skips the probe, so neither /dev/dri nor EGL is touched.
  if (f.asked != RenderingChoice::automatic) return f;
  f.render_node = first_render_node();
  if (f.render_node.empty()) return f;
  // Opening for reading and writing shows whether this user may use the node. The descriptor
  // serves only that check and is closed before EGL is loaded.
  const int fd = open(f.render_node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    f.node_error = std::strerror(errno);
    return f;
  }
  close(fd);
  f.test_painted = test_paint(f.render_node, f.renderer);
  return f;
}

// The probe and its log line happen once, on the first call. Later calls return the same decision,
// so changing LISTORIK_RENDERING afterwards has no effect in this process.
const RenderingDecision& rendering_decision() {
  static const RenderingDecision decision = [] {
    RenderingDecision d = decide_rendering(probe_graphics());
    g_message("%s", rendering_log_line(d).c_str());
    return d;
  }();
  return decision;
}

}  // namespace listorik::gtk
