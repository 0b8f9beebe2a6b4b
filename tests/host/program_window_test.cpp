// The real program's window host: its start without a display, and its main
// window as the X server sees it (title, size, and a close request).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "support/file_text.h"
#include "support/program_copy.h"

// Last: Xlib's macros would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::ProgramCopy;

TEST(ProgramStart, WithoutADisplayEndsWith101AndOneFailureLine) {
    ProgramCopy program;
    program.start({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(program.wait_exit(30s), 101);
    EXPECT_EQ(program.out(), "数据库路径: \"" + (program.root() / "conf" / "data.db").string() + "\"\n");
    std::string err = program.err();
    EXPECT_TRUE(err.starts_with("panic occurred: PanicHookInfo { payload: Any { .. }, location: Location { file: "))
        << err;
    EXPECT_NE(err.find("frontend.cpp"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(err.ends_with(" }\n")) << err;
}

// The few Xlib calls the window test needs, loaded at run time so the tests
// link nothing beyond the host.
struct Xlib {
    void* library = dlopen("libX11.so.6", RTLD_NOW);
    template <class F>
    F* get(const char* name) const {
        return reinterpret_cast<F*>(dlsym(library, name));
    }
    decltype(&XOpenDisplay) open_display = get<decltype(XOpenDisplay)>("XOpenDisplay");
    decltype(&XCloseDisplay) close_display = get<decltype(XCloseDisplay)>("XCloseDisplay");
    decltype(&XQueryTree) query_tree = get<decltype(XQueryTree)>("XQueryTree");
    decltype(&XInternAtom) intern_atom = get<decltype(XInternAtom)>("XInternAtom");
    decltype(&XGetWindowProperty) get_property = get<decltype(XGetWindowProperty)>("XGetWindowProperty");
    decltype(&XGetWindowAttributes) get_attributes = get<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    decltype(&XSendEvent) send_event = get<decltype(XSendEvent)>("XSendEvent");
    decltype(&XFlush) flush = get<decltype(XFlush)>("XFlush");
    decltype(&XFree) free = get<decltype(XFree)>("XFree");
    decltype(&XSetErrorHandler) set_error_handler = get<decltype(XSetErrorHandler)>("XSetErrorHandler");
};

// Windows come and go while the program starts; one gone between listing and
// reading it is no error (Xlib's default handler would end the test program).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

struct TopWindow {
    Window id = 0;
    std::string name;
    int width = 0, height = 0;
};

// Bytes of one property of the window; empty when it has none.
std::string property(const Xlib& x, Display* display, Window window, const char* name, Atom type) {
    Atom actual_type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    std::string bytes;
    if (x.get_property(display, window, x.intern_atom(display, name, False), 0, 1024, False, type, &actual_type,
                       &format, &count, &left, &data) == Success && data) {
        bytes.assign(reinterpret_cast<char*>(data), count * (format == 32 ? sizeof(long) : format / 8));
        x.free(data);
    }
    return bytes;
}

// The shown top-level window of the process, if there is one yet.
std::optional<TopWindow> shown_window_of(const Xlib& x, Display* display, pid_t pid) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    if (!x.query_tree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return std::nullopt;
    std::optional<TopWindow> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        std::string owner = property(x, display, children[i], "_NET_WM_PID", XA_CARDINAL);
        if (owner.size() != sizeof(long) || *reinterpret_cast<const long*>(owner.data()) != pid) continue;
        XWindowAttributes attributes;
        if (!x.get_attributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        Atom utf8 = x.intern_atom(display, "UTF8_STRING", False);
        found = TopWindow{children[i], property(x, display, children[i], "_NET_WM_NAME", utf8), attributes.width,
                          attributes.height};
    }
    if (children) x.free(children);
    return found;
}

// What a window manager sends when the user closes the window.
void ask_to_close(const Xlib& x, Display* display, Window window) {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = x.intern_atom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(x.intern_atom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    x.send_event(display, window, False, NoEventMask, &close);
    x.flush(display);
}

// The program's windows as the X server sees them, on the test's display.
struct ProgramWindow : ::testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(x.library && x.open_display && x.set_error_handler);
        x.set_error_handler(ignore_x_error);
        display = x.open_display(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) x.close_display(display);
    }

    // The program's first shown window titled Quorvatellix.
    std::optional<TopWindow> titled_window() {
        std::optional<TopWindow> window;
        program.wait_until(
            [&] {
                window = shown_window_of(x, display, program.pid());
                return window && window->name == "Quorvatellix";
            },
            30s);
        return window;
    }

    Xlib x;
    Display* display = nullptr;
    ProgramCopy program;
};

TEST_F(ProgramWindow, MainWindowIsTitledQuorvatellixAndClosesTheProgram) {
    program.start();
    auto window = titled_window();
    ASSERT_TRUE(window.has_value()) << program.err();
    EXPECT_EQ(window->name, "Quorvatellix");
    EXPECT_EQ(window->width, 1200);
    EXPECT_EQ(window->height, 800);

    ask_to_close(x, display, window->id);
    EXPECT_EQ(program.wait_exit(20s), 0) << program.err();
}

// A database that cannot be read: a dialog says why, and closing it ends the
// program with 101; standard error says the same.
TEST_F(ProgramWindow, AnUnreadableDatabaseIsShownInADialogAndEndsWith101) {
    test::write_file(program.root() / "conf" / "data.db", std::string(4096, 'x'));
    program.start();
    auto dialog = titled_window();
    ASSERT_TRUE(dialog.has_value()) << program.err();
    EXPECT_LT(dialog->width, 1200) << "a dialog, not the main window";
    EXPECT_EQ(program.wait_exit(0ms), std::nullopt) << "the dialog waits for the user";
    EXPECT_NE(program.err().find("无法初始化数据库: 创建表失败: file is not a database\n"), std::string::npos)
        << program.err();

    ask_to_close(x, display, dialog->id);
    EXPECT_EQ(program.wait_exit(20s), 101) << program.err();
}

}  // namespace
}  // namespace qv
