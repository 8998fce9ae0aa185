/*
 * Checks which library TlsPlugin takes from a list of candidate paths, what it reports after
 * success, failure and unload, and that two loaders can share one library. The paths of the
 * complete and the partial plug-in come in as the macros DERUR_TLS_PLUGIN_PATH and
 * DERUR_TLS_PARTIAL_PLUGIN_PATH. Loaders are local to a test or a case, so no result depends on an
 * earlier one.
 */
#include <net/tls_plugin.h>

#include <gtest/gtest.h>

namespace derur {
namespace {

TEST(TlsPluginLoader, CandidatesAreBesideTheProgramThenInLibDerur) {
  EXPECT_EQ(TlsPlugin::DefaultCandidates("/opt/derur/bin"),
            (std::vector<std::string>{"/opt/derur/bin/dudazid.so", "/opt/derur/bin/../lib/derur/dudazid.so"}));
}

TEST(TlsPluginLoader, NothingLoadableFails) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"/nonexistent/dudazid.so"},
      {DERUR_TLS_PARTIAL_PLUGIN_PATH},
      {"/nonexistent/dudazid.so", DERUR_TLS_PARTIAL_PLUGIN_PATH},
  };
  for (const auto& candidates : cases) {
    TlsPlugin plugin;
    EXPECT_FALSE(plugin.Load(candidates)) << ::testing::PrintToString(candidates);
    EXPECT_FALSE(plugin.loaded());
    EXPECT_EQ(plugin.fileName(), "dudazid.so");
    EXPECT_FALSE(plugin.lastError().empty());
    // The partial library does export ssl_init, so a null pointer here shows that a refused
    // library leaves nothing behind.
    EXPECT_EQ(plugin.init, nullptr);
    EXPECT_EQ(plugin.free, nullptr);
  }
}

TEST(TlsPluginLoader, SkipsMissingAndIncompleteLibrariesForTheRealOne) {
  TlsPlugin plugin;
  // The complete library stands last, so Load has to get past both kinds of failure, and lastError
  // must end up empty all the same.
  ASSERT_TRUE(plugin.Load({"/nonexistent/dudazid.so", DERUR_TLS_PARTIAL_PLUGIN_PATH, DERUR_TLS_PLUGIN_PATH}))
      << plugin.lastError();
  EXPECT_TRUE(plugin.loaded());
  EXPECT_EQ(plugin.fileName(), DERUR_TLS_PLUGIN_PATH);
  EXPECT_TRUE(plugin.lastError().empty());
  EXPECT_NE(plugin.init, nullptr);
  EXPECT_NE(plugin.send, nullptr);
  EXPECT_NE(plugin.recv, nullptr);
  EXPECT_NE(plugin.close, nullptr);
  EXPECT_NE(plugin.free, nullptr);
  EXPECT_NE(plugin.setHost, nullptr);
  EXPECT_NE(plugin.pending, nullptr);
}

TEST(TlsPluginLoader, LoadingTwiceAndInTwoLoadersIsFineAndUnloadForgets) {
  TlsPlugin first, second;
  ASSERT_TRUE(first.Load({DERUR_TLS_PLUGIN_PATH}));
  TlsInitFn init = first.init;
  // A loader that already holds a library answers true without trying the new path.
  EXPECT_TRUE(first.Load({"/nonexistent/dudazid.so"}));
  EXPECT_EQ(first.init, init);
  EXPECT_EQ(first.fileName(), DERUR_TLS_PLUGIN_PATH);

  ASSERT_TRUE(second.Load({DERUR_TLS_PLUGIN_PATH}));
  first.Unload();
  EXPECT_FALSE(first.loaded());
  EXPECT_EQ(first.init, nullptr);
  EXPECT_EQ(first.pending, nullptr);
  EXPECT_EQ(first.fileName(), "dudazid.so");
  // The other loader's reference keeps the library mapped.
  char message[kTlsMessageSize] = "";
  // The call must really run inside the library: it fails with null but writes its reason into
  // message.
  EXPECT_EQ(second.init(-1, 2, 1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, message), nullptr);
  EXPECT_STRNE(message, "");

  ASSERT_TRUE(first.Load({DERUR_TLS_PLUGIN_PATH}));
  EXPECT_TRUE(first.loaded());
}

}  // namespace
}  // namespace derur
