// The native windows under a virtual display. Builds without WebKitGTK have
// none to test.
#ifdef QUORVEL_HAVE_DESKTOP

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

#include "shell/builder.hpp"
#include "xvfb_session.hpp"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

GtkWindow* window_titled(const char* title) {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* found = nullptr;
  for (GList* it = all; it; it = it->next) {
    GtkWindow* w = GTK_WINDOW(it->data);
    if (gtk_window_get_title(w) && std::string(gtk_window_get_title(w)) == title) found = w;
  }
  g_list_free(all);
  return found;
}

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
}

struct Size {
  int width = 0, height = 0;
};

Size size_of(GtkWindow* window) {
  Size s;
  gtk_window_get_size(window, &s.width, &s.height);
  return s;
}

// Screenshots go to test-artifacts/ at the top of the source tree.
void screenshot(const std::string& name) {
  const char* tests = std::getenv("QUORVEL_TEST_SOURCE_DIR");
  const fs::path dir = fs::path(tests ? tests : ".") / ".." / "test-artifacts";
  fs::create_directories(dir);
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  ASSERT_NE(shot, nullptr);
  EXPECT_TRUE(gdk_pixbuf_save(shot, (dir / name).c_str(), "png", nullptr, nullptr));
  g_object_unref(shot);
}

// Runs steps one after another on the GTK loop, each once its condition
// holds (checked every 20 ms), or after 30 s so that its checks can fail.
class Steps {
 public:
  void when(std::function<bool()> ready, std::function<void()> step) {
    steps_.push_back({std::move(ready), std::move(step)});
  }
  void start() { schedule(0); }

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> run;
  };
  static constexpr int kPollMs = 20;
  static constexpr int kPatienceMs = 30'000;

  void schedule(std::size_t i) {
    if (i >= steps_.size()) return;
    next_ = i;
    waited_ms_ = 0;
    g_timeout_add(kPollMs, &Steps::poll, this);
  }
  static gboolean poll(gpointer self_ptr) {
    auto* self = static_cast<Steps*>(self_ptr);
    Step& step = self->steps_[self->next_];
    self->waited_ms_ += kPollMs;
    if (!step.ready() && self->waited_ms_ < kPatienceMs) return G_SOURCE_CONTINUE;
    step.run();
    self->schedule(self->next_ + 1);
    return G_SOURCE_REMOVE;
  }
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int waited_ms_ = 0;
};

GtkWindow* splash_window() { return window_titled("Quorvel - Initializing..."); }
GtkWindow* main_window() { return window_titled("Quorvel V2 - AI Trading Agent"); }

bool page_loaded(GtkWindow* window) {
  if (!window) return false;
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  return view && !webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view);
}

// A bridge call from inside the main window's page, as its own code makes it:
// the page has taken the token out of its address into the tab's session.
void call_from_page(GtkWindow* window, std::string* answer) {
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
  const char* body =
      "if (location.search.includes('token=')) return 'the token is still in the address';"
      "const token = sessionStorage.getItem('quorvel-bridge-token');"
      "return await new Promise((resolve, reject) => {"
      "  const ws = new WebSocket(`ws://${location.host}/ipc?token=${token}`);"
      "  ws.onopen = () => ws.send(JSON.stringify({id: 1, cmd: 'plugin:app|name', args: {}}));"
      "  ws.onmessage = (e) => { resolve(e.data); ws.close(); };"
      "  ws.onerror = () => reject(new Error('bridge refused'));"
      "});";
  webkit_web_view_call_async_javascript_function(
      view, body, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        auto* out = static_cast<std::string*>(data);
        if (value) {
          char* text = jsc_value_to_string(value);
          *out = text;
          g_free(text);
          g_object_unref(value);
        } else {
          *out = std::string("error: ") + (error ? error->message : "?");
          if (error) g_error_free(error);
        }
      },
      answer);
}

TEST(DesktopWindows, SplashOnTopThenMainMaximisedAndNeverBelowItsMinimum) {
  XvfbSession display(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(display.ok()) << display.error();

  Steps steps;
  std::vector<std::string> window_events;
  std::string page_answer;
  shell::Builder builder;
  builder.on_window_event([&](const shell::Window& w, shell::WindowEvent e) {
    window_events.push_back(w.label() + (e == shell::WindowEvent::CloseRequested ? " close-requested" : " destroyed"));
  });
  std::optional<shell::AppHandle> app;
  builder.setup([&](shell::AppHandle& handle) {
    app = handle;
    steps.when([&] {
      GtkWindow* splash = splash_window();
      return splash && page_loaded(splash) && page_loaded(main_window()) && (state_of(splash) & GDK_WINDOW_STATE_ABOVE);
    }, [&] {
      GtkWindow* splash = splash_window();
      GtkWindow* main = main_window();
      ASSERT_TRUE(splash && main);
      EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(splash)));
      EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));
      EXPECT_EQ(size_of(splash).width, 600);
      EXPECT_EQ(size_of(splash).height, 400);
      EXPECT_FALSE(gtk_window_get_decorated(splash));
      EXPECT_FALSE(gtk_window_get_resizable(splash));
      EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(splash));
      EXPECT_TRUE(state_of(splash) & GDK_WINDOW_STATE_ABOVE);
      int x = 0, y = 0;
      gtk_window_get_position(splash, &x, &y);
      EXPECT_NEAR(x, (kScreenWidth - 600) / 2, 40);
      EXPECT_NEAR(y, (kScreenHeight - 400) / 2, 40);
      EXPECT_TRUE(gtk_window_get_decorated(main));
      EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(main));
      screenshot("desktop-splash.png");
      call_from_page(main, &page_answer);

      ASSERT_TRUE(app->get_window("main")->show().ok());
      ASSERT_TRUE(app->get_window("main")->maximize().ok());
    });
    steps.when([&] {
      GtkWindow* main = main_window();
      return main && !page_answer.empty() && (state_of(main) & GDK_WINDOW_STATE_MAXIMIZED) &&
             size_of(main).width >= kScreenWidth - 50;
    }, [&] {
      GtkWindow* splash = splash_window();
      GtkWindow* main = main_window();
      ASSERT_TRUE(splash && main);
      EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(main)));
      EXPECT_TRUE(state_of(main) & GDK_WINDOW_STATE_MAXIMIZED);
      EXPECT_GE(size_of(main).width, kScreenWidth - 50);
      EXPECT_TRUE(state_of(splash) & GDK_WINDOW_STATE_ABOVE);
      screenshot("desktop-splash-and-main.png");

      gtk_window_unmaximize(main);
      gtk_window_resize(main, 800, 500);
    });
    steps.when([&] {
      GtkWindow* main = main_window();
      return main && !(state_of(main) & GDK_WINDOW_STATE_MAXIMIZED) && size_of(main).width >= 1200 &&
             size_of(main).height >= 700;
    }, [&] {
      GtkWindow* main = main_window();
      ASSERT_TRUE(main);
      EXPECT_FALSE(state_of(main) & GDK_WINDOW_STATE_MAXIMIZED);
      EXPECT_GE(size_of(main).width, 1200);
      EXPECT_GE(size_of(main).height, 700);
      ASSERT_TRUE(app->get_window("splashscreen")->close().ok());
    });
    steps.when([&] { return splash_window() == nullptr; }, [&] {
      EXPECT_EQ(splash_window(), nullptr);
      EXPECT_FALSE(app->get_window("splashscreen"));
      ASSERT_TRUE(app->get_window("main")->close().ok());
    });
    steps.start();
    return runtime::Status{};
  });

  auto built = builder.build(shell::generate_context(), shell::RunOptions{shell::WindowMode::Desktop, 0, "desktop-token"});
  ASSERT_TRUE(built.ok()) << built.error();
  ASSERT_EQ((*built)->mode(), shell::WindowMode::Desktop);
  ASSERT_TRUE((*built)->run().ok());

  EXPECT_EQ(page_answer, R"({"id":1,"ok":"Quorvel V2"})");
  EXPECT_THAT(window_events, ::testing::ElementsAre("splashscreen close-requested", "splashscreen destroyed",
                                                    "main close-requested", "main destroyed"));
}

}  // namespace
}  // namespace quorvel::testing

#endif
