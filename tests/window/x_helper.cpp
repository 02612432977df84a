// What the window tests need of the X display beyond WebDriver, done as a person at the display would:
//   x-helper drag TITLE FILE...   drags the files from a GTK drag source of its own onto the middle of the
//                                 window titled TITLE, moving the pointer with XTest; exits 0 when the drop
//                                 was accepted.
//   x-helper min-size TITLE       prints the minimum size the window asks of a window manager, "WxH".
//   x-helper icon TITLE           prints the size of every icon the window offers a window manager, "WxH" a line.
//   x-helper close-dialog TITLE   waits for a dialog window titled TITLE, closes it as its close button would, and
//                                 exits 0 once it has gone.
//   x-helper answer-dialog TITLE PNG  waits for a dialog window titled TITLE, keeps a screenshot of it in PNG,
//                                 presses Return in it, and exits 0 once it has gone.
//   x-helper screenshot TITLE PNG writes what the display shows of the window titled TITLE to the file PNG.
//   x-helper pixel TITLE X Y      prints the colour the display shows at X, Y of the window, "R G B"; an X below 0
//                                 counts from the window's right edge.
//   x-helper keys PID KEY...      gives the keyboard to the window of the process PID and presses each KEY there
//                                 with XTest, as "ctrl+q" (a letter, with Control held while "ctrl+" leads it).

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

struct Found {
    Window window;
    int x;
    int y;
    int width;
    int height;
};

// A window's property of 32-bit items, which Xlib hands back as longs; none when the window has no such property.
std::optional<std::vector<unsigned long>> property_items(
    Display* display, Window window, const char* name, Atom type, long length)
{
    Atom property = XInternAtom(display, name, False);
    Atom actual;
    int format;
    unsigned long count;
    unsigned long remaining;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(
            display, window, property, 0, length, False, type, &actual, &format, &count, &remaining, &data)
            != Success
        || !data)
        return std::nullopt;
    std::optional<std::vector<unsigned long>> items;
    if (format == 32) {
        auto* longs = reinterpret_cast<unsigned long*>(data);
        items.emplace(longs, longs + count);
    }
    XFree(data);
    return items;
}

bool is_dialog(Display* display, Window window)
{
    Atom dialog = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    auto types = property_items(display, window, "_NET_WM_WINDOW_TYPE", XA_ATOM, 16);
    return types && std::ranges::find(*types, dialog) != types->end();
}

// A window can go away between the listing and the questions about it: the application maps and drops several
// while it starts. The failed request of such a window is no error here; the window is simply passed over.
int pass_over_error(Display*, XErrorEvent*)
{
    return 0;
}

std::optional<Found> find_window_unguarded(Display* display, const char* title, bool dialog);

// The largest viewable top-level window with the title (dialogs only, or no dialogs).
std::optional<Found> find_window(Display* display, const char* title, bool dialog)
{
    auto previous = XSetErrorHandler(&pass_over_error);
    auto found = find_window_unguarded(display, title, dialog);
    // Errors of the requests above arrive by now, while they are still passed over.
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

std::optional<Found> find_window_unguarded(Display* display, const char* title, bool dialog)
{
    Window root = DefaultRootWindow(display);
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Found> best;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return best;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        bool matches = XFetchName(display, children[i], &name) && name && std::strcmp(name, title) == 0;
        if (name)
            XFree(name);
        if (!matches || is_dialog(display, children[i]) != dialog)
            continue;
        if (!best || attributes.width * attributes.height > best->width * best->height)
            best = Found { children[i], attributes.x, attributes.y, attributes.width, attributes.height };
    }
    if (children)
        XFree(children);
    return best;
}

// Runs `act` on the window titled TITLE and answers its exit code: 2 when there is no display, 3 when there is no
// such window.
template <class Act> int on_window(const char* title, Act act)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    auto window = find_window(display, title, false);
    if (!window)
        return 3;
    return act(display, *window);
}

int print_min_size(Display* display, const Found& window)
{
    XSizeHints hints {};
    long supplied = 0;
    if (!XGetWMNormalHints(display, window.window, &hints, &supplied) || !(hints.flags & PMinSize))
        return 4;
    std::printf("%dx%d\n", hints.min_width, hints.min_height);
    return 0;
}

// _NET_WM_ICON: one or more images, each its width and height followed by its pixels, one CARDINAL each.
int print_icon_sizes(Display* display, const Found& window)
{
    auto items = property_items(display, window.window, "_NET_WM_ICON", XA_CARDINAL, 1 << 20);
    if (!items)
        return 4;
    for (std::size_t at = 0; at + 2 <= items->size();) {
        unsigned long width = (*items)[at];
        unsigned long height = (*items)[at + 1];
        std::printf("%lux%lu\n", width, height);
        at += 2 + width * height;
    }
    return 0;
}

// The bits of a colour channel in a pixel: their lowest bit and how many there are.
struct Channel {
    int shift = 0;
    unsigned long top = 0;
};

Channel channel_of(unsigned long mask)
{
    Channel channel;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++channel.shift;
    }
    channel.top = mask;
    return channel;
}

guchar channel_value(unsigned long pixel, Channel channel)
{
    return channel.top ? static_cast<guchar>(((pixel >> channel.shift) & channel.top) * 255 / channel.top) : 0;
}

// Reads an image's pixels as 8-bit red, green and blue, whatever the channels' masks.
struct PixelReader {
    Channel red;
    Channel green;
    Channel blue;

    explicit PixelReader(const XImage& image)
        : red(channel_of(image.red_mask))
        , green(channel_of(image.green_mask))
        , blue(channel_of(image.blue_mask))
    {
    }

    std::array<guchar, 3> rgb(unsigned long pixel) const
    {
        return { channel_value(pixel, red), channel_value(pixel, green), channel_value(pixel, blue) };
    }
};

int save_screenshot(Display* display, const Found& window, const char* file)
{
    XImage* image = XGetImage(display, window.window, 0, 0, static_cast<unsigned>(window.width),
        static_cast<unsigned>(window.height), AllPlanes, ZPixmap);
    if (!image)
        return 4;
    PixelReader reader(*image);
    std::vector<guchar> rgb;
    rgb.reserve(static_cast<std::size_t>(window.width) * window.height * 3);
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            auto channels = reader.rgb(XGetPixel(image, x, y));
            rgb.insert(rgb.end(), channels.begin(), channels.end());
        }
    }
    XDestroyImage(image);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, window.width, window.height, window.width * 3, nullptr, nullptr);
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(pixbuf, file, "png", &error, nullptr);
    if (!saved)
        std::fprintf(stderr, "the screenshot could not be written: %s\n", error ? error->message : "unknown error");
    g_clear_error(&error);
    g_object_unref(pixbuf);
    return saved ? 0 : 5;
}

int print_pixel(Display* display, const Found& window, int x, int y)
{
    int column = x < 0 ? window.width + x : x;
    if (column < 0 || column >= window.width || y < 0 || y >= window.height)
        return 4;
    XImage* image = XGetImage(display, window.window, column, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 4;
    auto [red, green, blue] = PixelReader(*image).rgb(XGetPixel(image, 0, 0));
    std::printf("%d %d %d\n", red, green, blue);
    XDestroyImage(image);
    return 0;
}

void send_close(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// A dialog is on screen a moment before its toolkit listens for the close request: a request that comes in that
// moment is lost. So the request is sent again every half second until the dialog has gone.
int close_dialog(const char* title)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    std::optional<int> sent_at;
    for (int attempt = 0; attempt < 600; ++attempt) {
        auto dialog = find_window(display, title, true);
        if (!dialog && sent_at)
            return 0;
        if (dialog && (!sent_at || attempt - *sent_at >= 10)) {
            send_close(display, dialog->window);
            sent_at = attempt;
        }
        g_usleep(50'000);
    }
    return 3;
}

// Waits for a dialog window titled TITLE, keeps what the display shows of it as a PNG once it has had a moment to
// draw itself, then answers it as a person at the keyboard would, with the Return key on its focused button. As a
// close request, a key that comes before the toolkit listens is lost: it is pressed again every half second until
// the dialog has gone.
int answer_dialog(const char* title, const char* file)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    KeyCode enter = XKeysymToKeycode(display, XK_Return);
    std::optional<int> seen_at;
    std::optional<int> pressed_at;
    for (int attempt = 0; attempt < 600; ++attempt) {
        auto dialog = find_window(display, title, true);
        if (!dialog && pressed_at)
            return 0;
        if (dialog && !seen_at)
            seen_at = attempt;
        if (dialog && attempt - *seen_at == 20 && save_screenshot(display, *dialog, file) != 0)
            return 4;
        if (dialog && attempt - *seen_at > 20 && (!pressed_at || attempt - *pressed_at >= 10)) {
            XSetInputFocus(display, dialog->window, RevertToParent, CurrentTime);
            XTestFakeKeyEvent(display, enter, True, 0);
            XTestFakeKeyEvent(display, enter, False, 0);
            XFlush(display);
            pressed_at = attempt;
        }
        g_usleep(50'000);
    }
    return 3;
}

// The drag: press on our own source, glide to the target in small steps, rest there while the two sides
// exchange their drag messages, release, and wait for the source to hear how the drop went.
struct Drag {
    std::vector<std::string> uris;
    Display* display {};
    int source_x {};
    int source_y {};
    int target_x {};
    int target_y {};
    int tick {};
    bool mapped {};
    bool ended {};
    bool failed {};
    int exit_code { 1 };
};

constexpr int GLIDE_STEPS = 30;
constexpr int REST_TICKS = 20;
constexpr int WAIT_TICKS = 300;

gboolean step(gpointer drag_pointer)
{
    auto& drag = *static_cast<Drag*>(drag_pointer);
    if (!drag.mapped)
        return G_SOURCE_CONTINUE;
    int tick = drag.tick++;
    Display* display = drag.display;
    if (tick == 0) {
        XTestFakeMotionEvent(display, -1, drag.source_x, drag.source_y, 0);
    } else if (tick == 2) {
        XTestFakeButtonEvent(display, 1, True, 0);
    } else if (tick > 3 && tick <= 3 + GLIDE_STEPS) {
        int n = tick - 3;
        int x = drag.source_x + (drag.target_x - drag.source_x) * n / GLIDE_STEPS;
        int y = drag.source_y + (drag.target_y - drag.source_y) * n / GLIDE_STEPS;
        XTestFakeMotionEvent(display, -1, x, y, 0);
    } else if (tick > 3 + GLIDE_STEPS && tick <= 3 + GLIDE_STEPS + REST_TICKS) {
        XTestFakeMotionEvent(display, -1, drag.target_x + (tick % 2), drag.target_y, 0);
    } else if (tick == 4 + GLIDE_STEPS + REST_TICKS) {
        XTestFakeMotionEvent(display, -1, drag.target_x, drag.target_y, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
    } else if (drag.ended || tick > 4 + GLIDE_STEPS + REST_TICKS + WAIT_TICKS) {
        drag.exit_code = drag.ended && !drag.failed ? 0 : 1;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    XFlush(display);
    return G_SOURCE_CONTINUE;
}

int drag_files(const char* title, int count, char** files)
{
    gtk_init(nullptr, nullptr);
    Drag drag;
    drag.display = gdk_x11_get_default_xdisplay();
    auto target = find_window(drag.display, title, false);
    if (!target) {
        std::fprintf(stderr, "no window titled %s\n", title);
        return 3;
    }
    drag.target_x = target->x + target->width / 2;
    drag.target_y = target->y + target->height / 2;
    for (int i = 0; i < count; ++i) {
        char* uri = g_filename_to_uri(files[i], nullptr, nullptr);
        if (!uri)
            return 4;
        drag.uris.emplace_back(uri);
        g_free(uri);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 150, 150);
    int screen_width = DisplayWidth(drag.display, DefaultScreen(drag.display));
    gtk_window_move(GTK_WINDOW(window), screen_width - 200, 50);
    drag.source_x = screen_width - 125;
    drag.source_y = 125;
    GtkWidget* source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), source);
    GtkTargetEntry uri_list { const_cast<char*>("text/uri-list"), 0, 0 };
    gtk_drag_source_set(source, GDK_BUTTON1_MASK, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(source, "drag-data-get",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer drag_pointer) {
            auto& drag = *static_cast<Drag*>(drag_pointer);
            std::vector<char*> uris;
            for (auto& uri : drag.uris)
                uris.push_back(uri.data());
            uris.push_back(nullptr);
            gtk_selection_data_set_uris(data, uris.data());
        }),
        &drag);
    g_signal_connect(source, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gpointer drag_pointer) {
        static_cast<Drag*>(drag_pointer)->ended = true;
    }),
        &drag);
    g_signal_connect(source, "drag-failed",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult, gpointer drag_pointer) -> gboolean {
            static_cast<Drag*>(drag_pointer)->failed = true;
            return FALSE;
        }),
        &drag);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer drag_pointer) -> gboolean {
        static_cast<Drag*>(drag_pointer)->mapped = true;
        return FALSE;
    }),
        &drag);
    gtk_widget_show_all(window);
    g_timeout_add(25, &step, &drag);
    gtk_main();
    if (drag.exit_code != 0)
        std::fprintf(stderr, "the drop was not accepted (ended %d, failed %d)\n", drag.ended, drag.failed);
    return drag.exit_code;
}

}

// The viewable top-level window that the process PID says is its own (_NET_WM_PID).
std::optional<Window> window_of_process(Display* display, unsigned long pid)
{
    auto previous = XSetErrorHandler(&pass_over_error);
    Window root = DefaultRootWindow(display);
    Window parent;
    Window* children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            auto owner = property_items(display, children[i], "_NET_WM_PID", XA_CARDINAL, 1);
            if (owner && !owner->empty() && owner->front() == pid && !is_dialog(display, children[i]))
                found = children[i];
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return found;
}

int press_keys(const char* pid_text, int count, char** keys)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    unsigned long pid = std::strtoul(pid_text, nullptr, 10);
    std::optional<Window> window;
    for (int tries = 0; tries < 600 && !window; ++tries) {
        window = window_of_process(display, pid);
        if (!window)
            g_usleep(50'000);
    }
    if (!window) {
        std::fprintf(stderr, "no window of process %lu\n", pid);
        XCloseDisplay(display);
        return 1;
    }
    XRaiseWindow(display, *window);
    XSetInputFocus(display, *window, RevertToParent, CurrentTime);
    XSync(display, False);
    g_usleep(200'000);
    KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    for (int i = 0; i < count; ++i) {
        std::string key(keys[i]);
        bool with_control = key.starts_with("ctrl+");
        if (with_control)
            key.erase(0, 5);
        KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key.c_str()));
        if (code == 0) {
            std::fprintf(stderr, "no key %s\n", keys[i]);
            XCloseDisplay(display);
            return 2;
        }
        if (with_control)
            XTestFakeKeyEvent(display, control, True, 0);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        if (with_control)
            XTestFakeKeyEvent(display, control, False, 0);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "drag") == 0)
        return drag_files(argv[2], argc - 3, argv + 3);
    if (argc == 3 && std::strcmp(argv[1], "min-size") == 0)
        return on_window(argv[2], print_min_size);
    if (argc == 3 && std::strcmp(argv[1], "icon") == 0)
        return on_window(argv[2], print_icon_sizes);
    if (argc == 3 && std::strcmp(argv[1], "close-dialog") == 0)
        return close_dialog(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "answer-dialog") == 0)
        return answer_dialog(argv[2], argv[3]);
    if (argc == 4 && std::strcmp(argv[1], "screenshot") == 0)
        return on_window(
            argv[2], [&](Display* display, const Found& window) { return save_screenshot(display, window, argv[3]); });
    if (argc >= 4 && std::strcmp(argv[1], "keys") == 0)
        return press_keys(argv[2], argc - 3, argv + 3);
    if (argc == 5 && std::strcmp(argv[1], "pixel") == 0)
        return on_window(argv[2], [&](Display* display, const Found& window) {
            return print_pixel(display, window, std::atoi(argv[3]), std::atoi(argv[4]));
        });
    std::fprintf(stderr,
        "usage: x-helper drag TITLE FILE... | min-size TITLE | icon TITLE | close-dialog TITLE | answer-dialog "
        "TITLE PNG | screenshot TITLE PNG | pixel TITLE X Y | keys PID KEY...\n");
    return 2;
}
