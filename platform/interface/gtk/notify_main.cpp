// umx-notify TITLE BODY [FOLDER]: shows a notification through the
// desktop's notification server (org.freedesktop.Notifications on the
// session bus).  With FOLDER it carries an action "Open Folder", which
// shows the folder in the file manager.
//
// Started by show_notification() with descriptor 3 a pipe: what the
// server answered goes there at once ("sent", or why nothing was shown),
// and the caller goes on.  This program stays until the notification is
// answered or closed, since the server tells only the program that sent
// it which action was chosen; it holds nothing of its caller meanwhile.
#include <gio/gio.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

constexpr int kVerdictFd = 3;
constexpr char kOpenFolder[] = "open-folder";
// How long an answer is waited for; a notification left in the tray
// longer has done its work.
constexpr guint kWaitSeconds = 600;

void tell_caller(const std::string& verdict) {
    const std::string line = verdict + "\n";
    if (::write(kVerdictFd, line.data(), line.size()) < 0) {
        // The caller is gone: nobody to tell.
    }
    ::close(kVerdictFd);
}

struct Waiting {
    GMainLoop* loop;
    GDBusConnection* bus;
    guint32 id;
    std::string folder;
};

// Shows the folder in the desktop's file manager; where none answers on
// the bus, in the application that opens folders.
void open_folder(GDBusConnection* bus, const std::string& folder) {
    GFile* file = g_file_new_for_path(folder.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    const char* uris[] = {uri, nullptr};
    GVariant* shown = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowFolders", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (shown)
        g_variant_unref(shown);
    else
        g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
    g_free(uri);
}

void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* name,
               GVariant* parameters, gpointer data) {
    auto* w = static_cast<Waiting*>(data);
    guint32 id = 0;
    if (std::strcmp(name, "ActionInvoked") == 0) {
        const char* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (id != w->id) return;
        if (std::strcmp(action, kOpenFolder) == 0 || std::strcmp(action, "default") == 0)
            open_folder(w->bus, w->folder);
    } else {
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (id != w->id) return;
    }
    g_main_loop_quit(w->loop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        tell_caller("usage: umx-notify TITLE BODY [FOLDER]");
        return 2;
    }
    const std::string folder = argc == 4 ? argv[3] : "";
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        tell_caller(std::string("no session bus: ") + error->message);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Waiting waiting{loop, bus, 0, folder};
    // Subscribed before the notification goes out, so no answer is missed.
    for (const char* member : {"ActionInvoked", "NotificationClosed"})
        g_dbus_connection_signal_subscribe(bus, nullptr, "org.freedesktop.Notifications", member,
                                           "/org/freedesktop/Notifications", nullptr,
                                           G_DBUS_SIGNAL_FLAGS_NONE, on_signal, &waiting, nullptr);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    if (!folder.empty()) {
        // The default action (a click on the notification) and the button.
        for (const char* word : {"default", "Open Folder", kOpenFolder, "Open Folder"})
            g_variant_builder_add(&actions, "s", word);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string("umlautix"));
    // Failures are to be seen (normal urgency), a run that went well can
    // pass by (low).
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(folder.empty() ? 0 : 1));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify",
        g_variant_new("(susssasa{sv}i)", "Umlautix", guint32(0), "umlautix", argv[1], argv[2],
                      &actions, &hints, gint32(-1)),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (!reply) {
        g_dbus_error_strip_remote_error(error);
        tell_caller("no notification server answered (" + std::string(error->message) + ")");
        return 1;
    }
    g_variant_get(reply, "(u)", &waiting.id);
    g_variant_unref(reply);
    tell_caller("sent");
    if (folder.empty()) return 0;  // no action to wait for
    g_timeout_add_seconds(kWaitSeconds, [](gpointer l) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    return 0;
}
