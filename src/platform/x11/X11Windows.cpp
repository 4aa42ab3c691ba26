// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/x11/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

// Windows vanish between two calls all the time; their errors are expected.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Owns one display connection. The ids List hands out are client windows, not frames, and the
// other calls use them directly; a window may be gone by then, in which case the request fails
// quietly through the ignored X error.
class X11Windows final : public TopLevelWindows {
 public:
  // Takes ownership of an open display. The error handler is process-wide and goes in before any
  // window is touched, since Xlib's default handler ends the program on the first error. Passing
  // False creates an atom the server lacks, so each can be compared later without a check for
  // None.
  explicit X11Windows(Display* display) : display_(display) {
    XSetErrorHandler(IgnoreXError);
    wmState_ = XInternAtom(display_, "WM_STATE", False);
    netWmName_ = XInternAtom(display_, "_NET_WM_NAME", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    wmProtocols_ = XInternAtom(display_, "WM_PROTOCOLS", False);
    wmDelete_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    netActive_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  }
  ~X11Windows() override { XCloseDisplay(display_); }
  // A copy would close the same display a second time.
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  std::vector<WindowInfo> List() override {
    XSync(display_, False);
    std::vector<WindowInfo> result;
    const Window root = DefaultRootWindow(display_);
    std::vector<Window> tops = QueryChildren(root);
    std::reverse(tops.begin(), tops.end());  // XQueryTree lists bottom first
    for (Window top : tops) {
      XWindowAttributes attributes;
      // The window may have gone since the tree was read; it is left out and the listing goes on.
      if (!XGetWindowAttributes(display_, top, &attributes)) continue;
      if (attributes.map_state != IsViewable || attributes.c_class == InputOnly) continue;
      const Window client = ClientOf(top);
      WindowInfo info;
      info.id = client;
      info.title = Title(client);
      // Measured on the top window, which may be the frame, while id and title come from the
      // client. X leaves the border out of the height, so 600 with a border of 2 gives 604.
      info.outerHeight = attributes.height + 2 * attributes.border_width;
      result.push_back(std::move(info));
    }
    return result;
  }

  // Sends a close request to a window that lists WM_DELETE_WINDOW among its protocols. Any other
  // window is sent nothing and stays open; it is not killed.
  void Close(WindowId window) override {
    const Window w = static_cast<Window>(window);
    Atom* protocols = nullptr;
    int count = 0;
    bool polite = false;
    if (XGetWMProtocols(display_, w, &protocols, &count)) {
      polite = std::find(protocols, protocols + count, wmDelete_) != protocols + count;
      XFree(protocols);
    }
    if (polite) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      event.xclient.window = w;
      event.xclient.message_type = wmProtocols_;
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(wmDelete_);
      event.xclient.data.l[1] = CurrentTime;
      // With an empty event mask the message goes to the client that created the window, whatever
      // events it selected.
      XSendEvent(display_, w, False, NoEventMask, &event);
    }
    // A bare flush lost close requests in trials; a sync does not.
    XSync(display_, False);
  }

  // Takes a fresh listing on each call. List runs from the top down, so the first match is the
  // topmost one.
  std::optional<WindowInfo> FindByTitle(const std::string& title) override {
    for (WindowInfo& w : List()) {
      if (w.title == title) return w;
    }
    return std::nullopt;
  }

  // The direct children as the server stacks them, bottom first, including unmapped ones; no
  // search for a client window is made here.
  std::vector<WindowId> Children(WindowId window) override {
    std::vector<WindowId> ids;
    for (Window w : QueryChildren(static_cast<Window>(window))) ids.push_back(w);
    return ids;
  }

  std::string Text(WindowId window) override { return Title(static_cast<Window>(window)); }

  // Asks the window manager first, through a message to the root window where it listens, then
  // raises and focuses the window directly, which also works when no manager acts on the message.
  void BringToFront(WindowId window) override {
    const Window w = static_cast<Window>(window);
    const Window root = DefaultRootWindow(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = netActive_;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;  // from a pager-like tool: honoured at once
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XRaiseWindow(display_, w);
    XSync(display_, False);
    // X refuses the focus to a window that is not viewable; that error is ignored, so returning
    // from here does not prove the window has the focus.
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XSync(display_, False);
  }

  // The events carry no target window, so the right one must have the focus beforehand, for
  // example through BringToFront. Without the release the server would hold the key as still down.
  void SendEnter() override {
    const KeyCode code = XKeysymToKeycode(display_, XK_Return);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
  }

 private:
  // Bottom first. A failed query and a window without children both give an empty list.
  std::vector<Window> QueryChildren(Window window) {
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, window, &rootReturn, &parentReturn, &children, &count)) {
      result.assign(children, children + count);
      if (children) XFree(children);
    }
    return result;
  }

  bool HasWmState(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // A length of 0 asks whether the property exists without fetching its value: type stays None
    // when it is absent.
    const int rc = XGetWindowProperty(display_, window, wmState_, 0, 0, False, AnyPropertyType,
                                      &type, &format, &items, &after, &data);
    if (data) XFree(data);
    return rc == Success && type != None;
  }

  // Under a reparenting window manager the top-level window is a frame; the program's
  // own window, marked with WM_STATE, is a level or two below it.
  Window ClientOf(Window top) {
    if (HasWmState(top)) return top;
    for (Window child : QueryChildren(top)) {
      if (HasWmState(child)) return child;
      // Each child's own children are searched before the next child. If no mark turns up within
      // two levels, the top window itself stands for the client.
      for (Window grandchild : QueryChildren(child)) {
        if (HasWmState(grandchild)) return grandchild;
      }
    }
    return top;
  }

  // Prefers the UTF-8 _NET_WM_NAME and falls back to WM_NAME when that is missing, empty or of
  // another type. The fallback's bytes are taken as they are, without conversion.
  std::string Title(Window window) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so up to 16384 bytes of title are read. At format 8, items
    // is the byte count.
    if (XGetWindowProperty(display_, window, netWmName_, 0, 4096, False, utf8_, &type, &format,
                           &items, &after, &data) == Success &&
        data != nullptr && type == utf8_ && format == 8) {
      title.assign(reinterpret_cast<char*>(data), items);
    }
    if (data) XFree(data);
    if (!title.empty()) return title;
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      title = name;
      XFree(name);
    }
    return title;
  }

  Display* display_;
  Atom wmState_, netWmName_, utf8_, wmProtocols_, wmDelete_, netActive_;
};

}  // namespace

// Tests DISPLAY first because XOpenDisplay(nullptr) takes the display name from it. The returned
// object closes the display when it is destroyed.
std::unique_ptr<TopLevelWindows> OpenX11Windows() {
  const char* name = std::getenv("DISPLAY");
  if (name == nullptr || *name == '\0') return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  return std::make_unique<X11Windows>(display);
}

}  // namespace quorvel
