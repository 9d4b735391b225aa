// Native windows: one GTK window with a WebKitGTK view per window of the
// context, each showing its page from the loopback server.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "log/log.hpp"
#include "shell/asset_table.hpp"
#include "shell/desktop_backend.hpp"
#include "shell/permissions.hpp"
#include "shell/process_launcher.hpp"

namespace quorvel::shell {
namespace {

const logging::Logger kLog{"quorvel_v2_lib::shell::desktop"};

constexpr std::string_view kLogoKey = "/logo_transparent_200_white_border.png";

GdkRGBA to_gdk(const Rgba& c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

// The default window icon: the logo at 32 x 32.
GdkPixbuf* window_icon(const AssetTable* assets) {
  const EmbeddedAsset* logo = assets ? assets->find(kLogoKey) : nullptr;
  if (!logo) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_set_size(loader, 32, 32);
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(logo->bytes.data()), logo->bytes.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    if (icon) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

class GtkWindows final : public DesktopBackend {
 public:
  explicit GtkWindows(Core& core) : core_(core) {}

  ~GtkWindows() override {
    for (auto& [label, entry] : windows_) {
      entry->owner = nullptr;
      gtk_widget_destroy(entry->window);
    }
  }

  void create_windows(const std::function<std::string(const std::string& label)>& page_url) override {
    origin_ = page_url("main");
    origin_ = origin_.substr(0, origin_.find('/', std::string("http://").size()));
    GdkPixbuf* icon = window_icon(core_.context().assets);
    for (const auto& config : core_.context().windows) create(config, page_url(config.label), icon);
    if (icon) g_object_unref(icon);
  }

  void post(std::function<void()> task) override {
    auto* held = new std::function<void()>(std::move(task));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  void run() override {
    if (!quit_requested_) gtk_main();
  }

  void quit() override {
    quit_requested_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

  void apply(const std::string& label, WindowOp op) override {
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    GtkWindow* window = GTK_WINDOW(it->second->window);
    switch (op) {
      case WindowOp::Show: gtk_widget_show(it->second->window); break;
      case WindowOp::Hide: gtk_widget_hide(it->second->window); break;
      case WindowOp::Close: gtk_widget_destroy(it->second->window); break;
      case WindowOp::Maximize: gtk_window_maximize(window); break;
      case WindowOp::Unminimize: gtk_window_deiconify(window); break;
      case WindowOp::Focus: gtk_window_present(window); break;
    }
  }

 private:
  struct Entry {
    GtkWindows* owner;
    std::string label;
    GtkWidget* window;
    WebKitWebView* view;
  };

  void create(const WindowConfig& config, const std::string& url, GdkPixbuf* icon) {
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(widget);
    gtk_window_set_title(window, config.title.c_str());
    gtk_window_set_default_size(window, config.size.width, config.size.height);
    // A window that cannot be resized takes its size request as its size.
    if (!config.resizable) gtk_widget_set_size_request(widget, config.size.width, config.size.height);
    gtk_window_set_resizable(window, config.resizable);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    gtk_window_set_focus_on_map(window, config.focus);
    if (config.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    if (icon) gtk_window_set_icon(window, icon);
    GdkGeometry hints{};
    int mask = 0;
    if (config.min_size) {
      hints.min_width = config.min_size->width;
      hints.min_height = config.min_size->height;
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (config.max_size) {
      hints.max_width = config.max_size->width;
      hints.max_height = config.max_size->height;
      mask |= GDK_HINT_MAX_SIZE;
    }
    if (mask) gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    paint_background(widget, config.background);

    WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
    webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
    webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
    webkit_settings_set_enable_javascript(settings, TRUE);
    const GdkRGBA background = to_gdk(config.background);
    webkit_web_view_set_background_color(view, &background);
    gtk_container_add(GTK_CONTAINER(widget), GTK_WIDGET(view));

    auto entry = std::make_unique<Entry>(Entry{this, config.label, widget, view});
    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), entry.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), entry.get());
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), entry.get());
    g_object_set_data_full(G_OBJECT(widget), "quorvel-window", entry.get(),
                           [](gpointer data) { delete static_cast<Entry*>(data); });
    windows_[config.label] = entry.release();

    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show(GTK_WIDGET(view));
    if (config.visible) gtk_widget_show(widget);
  }

  static void paint_background(GtkWidget* widget, const Rgba& c) {
    GtkCssProvider* css = gtk_css_provider_new();
    const std::string rule = "window { background-color: rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) +
                             "," + std::to_string(c.b) + "," + std::to_string(c.a / 255.0) + "); }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->owner) entry->owner->core_.window_close_requested(entry->label);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    GtkWindows* owner = entry->owner;
    if (!owner) return;
    owner->windows_.erase(entry->label);
    owner->core_.window_destroyed(entry->label);
  }

  // Pages stay on our own origin; an http(s) link elsewhere opens in the
  // user's browser instead.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* entry = static_cast<Entry*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string target = uri ? uri : "";
    const std::string& origin = entry->owner ? entry->owner->origin_ : std::string();
    const bool ours = !origin.empty() && target.rfind(origin + "/", 0) == 0;
    if (ours && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    webkit_policy_decision_ignore(decision);
    if (!ours && check_opener_scope(target).ok() && check_external_url(target).ok()) {
      if (auto opened = open_with_system(target); !opened.ok()) kLog.warn("⚠️ [SHELL] {}", opened.error());
    } else if (!ours) {
      kLog.warn("⚠️ [SHELL] Window {} was kept from leaving the application", entry->label);
    }
    return TRUE;
  }

  Core& core_;
  std::string origin_;
  std::map<std::string, Entry*> windows_;
  bool quit_requested_ = false;
};

}  // namespace

std::unique_ptr<DesktopBackend> make_desktop_backend(Core& core) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(x11 && *x11) && !(wayland && *wayland)) return nullptr;
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  return std::make_unique<GtkWindows>(core);
}

}  // namespace quorvel::shell
