#include "shell/asset_table.hpp"

#include <gmock/gmock.h>

#include "shell/content_policy.hpp"
#include "shell/html_elements.hpp"
#include "shell/nonce_placeholders.hpp"

namespace quorvel::shell {
namespace {

using ::testing::HasSubstr;

constexpr EmbeddedAsset kSmallTable[] = {
    {"/assets/app.js", "console.error('app')"},
    {"/assets/lazy.js", "export const x = 1;"},
    {"/docs.html", "<p>docs</p>"},
    {"/guide/index.html", "<p>guide</p>"},
    {"/index.html", "<script type=\"module\" src=\"/assets/app.js\"></script><div id=\"root\"></div>"},
    {"/logo.png", "PNG"},
};

TEST(AssetTable, PathFallbacks) {
  const AssetTable table(kSmallTable);
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/settings", "/index.html"},
      {"/settings/deep/path", "/index.html"},
      {"/logo.png", "/logo.png"},
      {"/logo.png/", "/logo.png"},
      {"//logo.png", "/logo.png"},
      {"/%6Cogo.png", "/logo.png"},
      {"/docs", "/docs.html"},
      {"/guide", "/guide/index.html"},
      {"/guide/", "/guide/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/assets/APP.js", "/index.html"},
      {"/logo.png%", "/index.html"},
  };
  for (const auto& c : cases) {
    const EmbeddedAsset* asset = table.resolve(c.path);
    ASSERT_NE(asset, nullptr) << c.path;
    EXPECT_EQ(asset->key, c.key) << c.path;
  }
}

TEST(AssetTable, NoIndexMeansNoFallback) {
  constexpr EmbeddedAsset kNoIndex[] = {{"/a.css", "a{}"}};
  const AssetTable table(kNoIndex);
  EXPECT_EQ(table.resolve("/missing"), nullptr);
  EXPECT_NE(table.resolve("/a.css"), nullptr);
}

TEST(AssetTable, ScriptHashes) {
  const AssetTable table(kSmallTable);
  EXPECT_THAT(table.global_script_hashes(),
              ::testing::ElementsAre(sha256_source("console.error('app')"), sha256_source("export const x = 1;")));
  EXPECT_THAT(table.page_script_hashes("/index.html"), ::testing::ElementsAre(sha256_source("")));
  EXPECT_TRUE(table.page_script_hashes("/docs.html").empty());
  EXPECT_TRUE(table.page_script_hashes("/logo.png").empty());
}

TEST(AssetTable, ContentTypesFollowTheExtension) {
  struct Case {
    const char* key;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html"},        {"/assets/index-DXlEp1Yd.js", "text/javascript"},
      {"/assets/index-BWpsTQTa.css", "text/css"}, {"/logo_transparent_200_white_border.png", "image/png"},
      {"/placeholder-token.svg", "image/svg+xml"}, {"/data.JSON", "application/json"},
      {"/fonts/a.woff2", "font/woff2"},    {"/noextension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_of(c.key), c.type) << c.key;
}

TEST(ServeAsset, OnlyHtmlCarriesAPolicy) {
  const AssetTable table(kSmallTable);
  auto page = serve_asset(table, "/settings", fresh_nonce);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->key, "/index.html");
  ASSERT_TRUE(page->policy);
  EXPECT_THAT(*page->policy, HasSubstr(sha256_source("console.error('app')")));
  EXPECT_THAT(*page->policy, HasSubstr(sha256_source("")));

  auto image = serve_asset(table, "/logo.png", fresh_nonce);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->body, "PNG");
  EXPECT_EQ(image->content_type, "image/png");
  EXPECT_FALSE(image->policy);
}

// The table compiled into this binary.
class EmbeddedTable : public ::testing::Test {
 protected:
  const AssetTable& table = AssetTable::embedded();
};

TEST_F(EmbeddedTable, HoldsTheStaticPages) {
  for (const char* key : {"/index.html", "/splashscreen.html", "/placeholder-token.svg",
                          "/logo_transparent_200_white_border.png"}) {
    EXPECT_NE(table.find(key), nullptr) << key;
  }
}

TEST_F(EmbeddedTable, RootAndIndexServeTheSameBytes) {
  auto root = serve_asset(table, "/", fresh_nonce);
  auto index = serve_asset(table, "/index.html", fresh_nonce);
  auto unknown = serve_asset(table, "/settings", fresh_nonce);
  ASSERT_TRUE(root && index && unknown);
  EXPECT_EQ(root->body, index->body);
  EXPECT_EQ(unknown->body, index->body);
}

TEST_F(EmbeddedTable, BothLogoKeysHoldTheSameBytes) {
  const EmbeddedAsset* logo = table.find("/logo_transparent_200_white_border.png");
  ASSERT_NE(logo, nullptr);
  const std::string_view prefix = "/assets/logo_transparent_200_white_border-";
  int hashed = 0;
  for (const auto& e : table.entries()) {
    if (e.key.substr(0, prefix.size()) != prefix) continue;
    ++hashed;
    EXPECT_EQ(e.bytes, logo->bytes) << e.key;
    EXPECT_EQ(e.bytes.data(), logo->bytes.data()) << "stored twice: " << e.key;
  }
  // The bundle refers to the logo by its hashed name; without a bundle there is none.
  const bool has_bundle = !table.global_script_hashes().empty();
  EXPECT_EQ(hashed > 0, has_bundle);
}

TEST_F(EmbeddedTable, SplashPolicyCoversItsScriptAndStyle) {
  auto first = serve_asset(table, "/splashscreen.html", fresh_nonce);
  auto second = serve_asset(table, "/splashscreen.html", fresh_nonce);
  ASSERT_TRUE(first && second && first->policy && second->policy);

  EXPECT_EQ(first->body.find(kStyleNoncePlaceholder), std::string::npos);
  const auto scripts = script_texts(first->body);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_THAT(*first->policy, HasSubstr(sha256_source(scripts[0])));
  for (const auto& hash : table.global_script_hashes()) EXPECT_THAT(*first->policy, HasSubstr(hash));

  const std::size_t at = first->body.find("<style nonce=\"");
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + 14;
  const std::string nonce = first->body.substr(from, first->body.find('"', from) - from);
  EXPECT_THAT(*first->policy, HasSubstr("style-src 'self' 'unsafe-inline' 'nonce-" + nonce + "'"));
  EXPECT_THAT(*second->policy, ::testing::Not(HasSubstr(nonce)));
  EXPECT_NE(first->body, second->body);
}

}  // namespace
}  // namespace quorvel::shell
