// The graphical back end: the kit's windows and alerts as GTK 4 windows
// and libadwaita dialogs, on Wayland or X11 as GDK picks.
//
// GTK runs on one thread of its own, started here, which owns GLib's
// default main context; every GTK call is made there.  The kit's threads
// hand it work through the context (run_on_gtk), and wait for it where
// they need the answer (a window made, a window gone, an alert's button).
// A view's state is copied under the window's lock (Redraw) and shown by
// the GTK thread afterwards, so no GTK call is made with a window's lock
// held.  Views are laid out one under the other in the order they were
// added: their pixel frames are left to the toolkit, which follows the
// desktop's scale, fonts and theme.
#include <adwaita.h>
#include <gtk/gtk.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "Backend.h"

namespace {

// Runs `work` on the GTK thread; with `wait`, returns once it has run.
void run_on_gtk(std::function<void()> work, bool wait) {
    struct Call {
        std::function<void()> work;
        std::promise<void> done;
    };
    auto* call = new Call{std::move(work), {}};
    std::future<void> done = call->done.get_future();
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* c = static_cast<Call*>(data);
            c->work();
            c->done.set_value();
            return G_SOURCE_REMOVE;
        },
        call, [](gpointer data) { delete static_cast<Call*>(data); });
    if (wait) done.wait();
}

// What a view shows, copied under its window's lock.
struct ViewState {
    const BView* view;
    std::string text;
    float fraction = 0;
};

// The test hook: with UMX_GTK_STATE set to a file, every change GTK has
// shown is appended to it as a line read back from the widgets, so that a
// test sees what the window shows without looking at pixels.
class StateLog {
public:
    StateLog() {
        if (const char* path = std::getenv("UMX_GTK_STATE"); path && *path)
            fFile = std::fopen(path, "ae");
    }
    bool on() const { return fFile != nullptr; }
    void line(const std::string& text) {
        if (!fFile) return;
        std::string one = text;
        for (char& c : one)
            if (c == '\n') c = ' ';
        std::fprintf(fFile, "%s\n", one.c_str());
        std::fflush(fFile);
    }

private:
    FILE* fFile = nullptr;
};

struct ShownWindow {
    BWindow* window;
    GtkWindow* gtk = nullptr;
    std::map<const BView*, GtkWidget*> widgets;
    bool sized = false;  // its size has been written to the state log
};

class GtkBackend : public InterfaceBackend {
public:
    void WindowShown(BWindow& window) override;
    void Redraw(BWindow& window) override;
    void WindowClosed(BWindow& window) override;
    int32 RunAlert(const BAlert& alert) override;

private:
    GtkWidget* Build(ShownWindow& shown, const BView& view);
    void Show(ShownWindow& shown, const std::vector<ViewState>& states);
    static void CollectStates(const BView& view, std::vector<ViewState>* out);
    static gboolean ReportSize(GtkWidget* widget, GdkFrameClock*, gpointer data);

    // Only touched on the GTK thread.
    std::map<const BWindow*, std::unique_ptr<ShownWindow>> fWindows;
    GtkWindow* fLastShown = nullptr;  // what an alert is modal to
    StateLog fLog;
};

// The accessible name of a view where its text does not say what it is.
void name_for_screen_readers(GtkWidget* widget, const char* name) {
    gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_LABEL, name, -1);
}

GtkWidget* GtkBackend::Build(ShownWindow& shown, const BView& view) {
    GtkWidget* widget = nullptr;
    if (auto* label = dynamic_cast<const BStringView*>(&view)) {
        widget = gtk_label_new(label->Text());
        GtkLabel* l = GTK_LABEL(widget);
        gtk_label_set_xalign(l, 0);
        // A long name is shortened in its middle, where a file's name is
        // least telling; the window keeps its width.
        gtk_label_set_ellipsize(l, PANGO_ELLIPSIZE_MIDDLE);
        gtk_label_set_width_chars(l, 36);
        gtk_label_set_max_width_chars(l, 36);
    } else if (auto* bar = dynamic_cast<const BStatusBar*>(&view)) {
        widget = gtk_progress_bar_new();
        gtk_progress_bar_set_show_text(GTK_PROGRESS_BAR(widget), TRUE);
        gtk_progress_bar_set_ellipsize(GTK_PROGRESS_BAR(widget), PANGO_ELLIPSIZE_END);
        gtk_progress_bar_set_text(GTK_PROGRESS_BAR(widget), bar->Text());
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(widget), bar->Fraction());
        name_for_screen_readers(widget, "Progress");
    } else if (auto* button = dynamic_cast<const BButton*>(&view)) {
        widget = gtk_button_new_with_mnemonic(button->Label());
        // Named by its label without the mnemonic's mark.
        std::string name;
        for (const char* c = button->Label(); *c; ++c)
            if (*c != '_' || c[1] == '_') name += *c;
        name_for_screen_readers(widget, name.c_str());
        gtk_widget_set_halign(widget, GTK_ALIGN_END);
        struct Press {
            GtkBackend* backend;
            const BWindow* window;
            uint32 command;
        };
        auto* press = new Press{this, shown.window, button->Command()};
        g_signal_connect_data(
            widget, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                auto* p = static_cast<Press*>(data);
                // Only while the window is there: WindowClosed runs on this
                // thread too, so it cannot go in between.
                if (p->backend->fWindows.count(p->window))
                    const_cast<BWindow*>(p->window)->PostMessage(p->command);
            }),
            press, [](gpointer data, GClosure*) { delete static_cast<Press*>(data); },
            GConnectFlags(0));
    }
    const int32 children = view.CountChildren();
    if (children > 0 || !widget) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
        if (widget) gtk_box_append(GTK_BOX(box), widget);
        for (int32 i = 0; i < children; ++i)
            if (GtkWidget* child = Build(shown, *view.ChildAt(i))) gtk_box_append(GTK_BOX(box), child);
        shown.widgets[&view] = widget ? widget : box;
        return box;
    }
    shown.widgets[&view] = widget;
    return widget;
}

void GtkBackend::CollectStates(const BView& view, std::vector<ViewState>* out) {
    if (auto* label = dynamic_cast<const BStringView*>(&view))
        out->push_back({&view, label->Text(), 0});
    else if (auto* bar = dynamic_cast<const BStatusBar*>(&view))
        out->push_back({&view, bar->Text(), bar->Fraction()});
    for (int32 i = 0; i < view.CountChildren(); ++i) CollectStates(*view.ChildAt(i), out);
}

gboolean GtkBackend::ReportSize(GtkWidget* widget, GdkFrameClock*, gpointer data) {
    auto* backend = static_cast<GtkBackend*>(data);
    const int width = gtk_widget_get_width(widget), height = gtk_widget_get_height(widget);
    if (width <= 0) return G_SOURCE_CONTINUE;
    GtkNative* native = gtk_widget_get_native(widget);
    GdkSurface* surface = native ? gtk_native_get_surface(native) : nullptr;
    const int scale = surface ? gdk_surface_get_scale_factor(surface) : 1;
    GdkDisplay* display = gtk_widget_get_display(widget);
    char text[256];
    std::snprintf(text, sizeof text, "window %s %d %d scale %d on %s",
                  gtk_window_get_title(GTK_WINDOW(widget)), width, height, scale,
                  G_OBJECT_TYPE_NAME(display));
    backend->fLog.line(text);
    return G_SOURCE_REMOVE;
}

void GtkBackend::WindowShown(BWindow& window) {
    auto shown = std::make_unique<ShownWindow>();
    shown->window = &window;
    run_on_gtk(
        [&] {
            GtkWidget* w = gtk_window_new();
            GtkWindow* gw = GTK_WINDOW(w);
            gtk_window_set_title(gw, window.Title());
            gtk_window_set_resizable(gw, !(window.Flags() & B_NOT_RESIZABLE));
            GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
            for (int m : {0, 1, 2, 3}) {
                void (*set)(GtkWidget*, int) = m == 0   ? gtk_widget_set_margin_top
                                               : m == 1 ? gtk_widget_set_margin_bottom
                                               : m == 2 ? gtk_widget_set_margin_start
                                                        : gtk_widget_set_margin_end;
                set(content, 12);
            }
            for (int32 i = 0; i < window.CountChildren(); ++i)
                if (GtkWidget* child = Build(*shown, *window.ChildAt(i)))
                    gtk_box_append(GTK_BOX(content), child);
            gtk_window_set_child(gw, content);
            // The close button asks the window, which decides (the window
            // of a run says no: its Cancel button stops the run).
            g_signal_connect(w, "close-request", G_CALLBACK(+[](GtkWindow*, gpointer data) -> gboolean {
                                 static_cast<BWindow*>(data)->PostMessage(B_QUIT_REQUESTED);
                                 return TRUE;
                             }),
                             &window);
            shown->gtk = gw;
            fLastShown = gw;
            if (fLog.on()) gtk_widget_add_tick_callback(w, ReportSize, this, nullptr);
            gtk_window_present(gw);
            fWindows[&window] = std::move(shown);
        },
        true);
}

void GtkBackend::Show(ShownWindow& shown, const std::vector<ViewState>& states) {
    for (const ViewState& s : states) {
        auto it = shown.widgets.find(s.view);
        if (it == shown.widgets.end()) continue;
        GtkWidget* widget = it->second;
        if (GTK_IS_LABEL(widget)) {
            if (s.text == gtk_label_get_text(GTK_LABEL(widget))) continue;
            gtk_label_set_text(GTK_LABEL(widget), s.text.c_str());
            fLog.line(std::string("label ") + gtk_label_get_text(GTK_LABEL(widget)));
        } else if (GTK_IS_PROGRESS_BAR(widget)) {
            GtkProgressBar* bar = GTK_PROGRESS_BAR(widget);
            const char* was = gtk_progress_bar_get_text(bar);
            if (was && s.text == was && gtk_progress_bar_get_fraction(bar) == s.fraction) continue;
            gtk_progress_bar_set_fraction(bar, s.fraction);
            gtk_progress_bar_set_text(bar, s.text.c_str());
            // Screen readers read the figure as the bar's value.
            gtk_accessible_update_property(GTK_ACCESSIBLE(widget), GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT,
                                           s.text.c_str(), -1);
            char line[64];
            std::snprintf(line, sizeof line, "progress %.3f ", gtk_progress_bar_get_fraction(bar));
            fLog.line(line + std::string(gtk_progress_bar_get_text(bar)));
        }
    }
}

void GtkBackend::Redraw(BWindow& window) {
    std::vector<ViewState> states;
    for (int32 i = 0; i < window.CountChildren(); ++i) CollectStates(*window.ChildAt(i), &states);
    const BWindow* key = &window;
    run_on_gtk(
        [this, key, states = std::move(states)] {
            auto it = fWindows.find(key);
            if (it != fWindows.end()) Show(*it->second, states);
        },
        false);
}

void GtkBackend::WindowClosed(BWindow& window) {
    run_on_gtk(
        [&] {
            auto it = fWindows.find(&window);
            if (it == fWindows.end()) return;
            if (fLastShown == it->second->gtk) fLastShown = nullptr;
            gtk_window_destroy(it->second->gtk);
            fWindows.erase(it);
            fLog.line(std::string("closed ") + window.Title());
            // Gone from the screen before the caller goes on.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
        },
        true);
}

int32 GtkBackend::RunAlert(const BAlert& alert) {
    std::promise<int32> answer;
    std::future<int32> chosen = answer.get_future();
    run_on_gtk(
        [&] {
            GtkWidget* d = adw_message_dialog_new(fLastShown, alert.Title(), alert.Text());
            AdwMessageDialog* dialog = ADW_MESSAGE_DIALOG(d);
            gtk_window_set_title(GTK_WINDOW(d), alert.Title());
            gtk_window_set_modal(GTK_WINDOW(d), TRUE);
            const int32 buttons = alert.CountButtons();
            for (int32 i = 0; i < buttons; ++i) {
                const std::string id = std::to_string(i);
                adw_message_dialog_add_response(dialog, id.c_str(), alert.ButtonLabel(i));
            }
            if (buttons > 0) {
                // Enter chooses the last button, Escape the first (the one
                // that stands for "cancel" when there are several).
                adw_message_dialog_set_default_response(dialog, std::to_string(buttons - 1).c_str());
                adw_message_dialog_set_close_response(dialog, "0");
            }
            struct Wait {
                std::promise<int32>* answer;
                bool answered = false;
            };
            auto* wait = new Wait{&answer};
            g_signal_connect_data(
                d, "response", G_CALLBACK(+[](AdwMessageDialog*, const char* response, gpointer data) {
                    auto* w = static_cast<Wait*>(data);
                    if (w->answered) return;
                    w->answered = true;
                    w->answer->set_value(int32(std::atoi(response)));
                }),
                wait, [](gpointer data, GClosure*) { delete static_cast<Wait*>(data); },
                GConnectFlags(0));
            GtkWindow* over = gtk_window_get_transient_for(GTK_WINDOW(d));
            fLog.line(std::string("alert ") + alert.Title() + " over " +
                      (over ? gtk_window_get_title(over) : "nothing") + ": " + alert.Text());
            gtk_window_present(GTK_WINDOW(d));
        },
        false);
    return chosen.get();
}

// The GTK thread: starts the toolkit, says whether it could, then serves
// the main context for as long as the process lives.
void serve_gtk(std::promise<bool>* started) {
    g_main_context_acquire(g_main_context_default());
    // umx's numbers and messages keep the C locale whatever the desktop's.
    gtk_disable_setlocale();
    // Without a session bus no screen reader can be reached: GTK is told
    // so, rather than warning on standard error.  Nothing else runs yet.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string socket = runtime ? std::string(runtime) + "/bus" : std::string();
    if ((!bus || !*bus) && (socket.empty() || !g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)))
        g_setenv("GTK_A11Y", "none", FALSE);
    if (!gtk_init_check()) {
        started->set_value(false);
        return;
    }
    adw_init();  // the desktop's light or dark style, through libadwaita
    started->set_value(true);
    for (;;) g_main_context_iteration(nullptr, TRUE);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) InterfaceBackend* umx_start_graphical_backend() {
    std::promise<bool> started;
    std::future<bool> ok = started.get_future();
    try {
        std::thread(serve_gtk, &started).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    if (!ok.get()) return nullptr;
    // Never destroyed: window threads may still draw while the process
    // exits.
    return new GtkBackend;
}

static_assert(std::is_same_v<decltype(&umx_start_graphical_backend), umx_start_backend_function>);
