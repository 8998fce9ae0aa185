// The test certificates as the openssl command sees them, not as the code
// that made them does.
#include <tests/support/fault_server.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace derur::test {
namespace {

using ::testing::HasSubstr;

struct ToolRun {
  int status = -1;
  std::string output;
};

#ifndef DERUR_OPENSSL_PROGRAM
#define DERUR_OPENSSL_PROGRAM ""
#endif

// Arguments are our own file names and fixed words, so quoting them is enough.
ToolRun Openssl(const std::vector<std::string>& args) {
  std::string command = "'" DERUR_OPENSSL_PROGRAM "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

class TestCertificatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(DERUR_OPENSSL_PROGRAM).empty()) GTEST_SKIP() << "no openssl program";
  }
  const TestCertificates& certs = TestCerts();
};

TEST_F(TestCertificatesTest, ServerCertificateVerifiesForLocalhostOnlyUnderItsCa) {
  struct Case {
    std::string ca;
    std::vector<std::string> check;
    bool valid;
  };
  const Case cases[] = {
      {certs.caFile, {"-verify_hostname", "localhost"}, true},
      {certs.caFile, {"-verify_ip", "127.0.0.1"}, true},
      {certs.caFile, {"-verify_hostname", "example.org"}, false},
      {certs.caFile, {"-verify_ip", "127.0.0.2"}, false},
      {certs.otherCaFile, {"-verify_hostname", "localhost"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"verify", "-CAfile", c.ca, "-purpose", "sslserver"};
    args.insert(args.end(), c.check.begin(), c.check.end());
    args.push_back(certs.serverCert);
    ToolRun run = Openssl(args);
    EXPECT_EQ(run.status == 0, c.valid) << c.ca << " " << c.check[1] << "\n" << run.output;
  }
}

TEST_F(TestCertificatesTest, NamesAndPurposes) {
  ToolRun ca = Openssl({"x509", "-in", certs.caFile, "-noout", "-subject", "-ext", "basicConstraints"});
  EXPECT_THAT(ca.output, HasSubstr("CN = Derur Test CA"));
  EXPECT_THAT(ca.output, HasSubstr("CA:TRUE"));
  ToolRun other = Openssl({"x509", "-in", certs.otherCaFile, "-noout", "-subject"});
  EXPECT_THAT(other.output, HasSubstr("CN = Derur Other Test CA"));
  ToolRun server = Openssl({"x509", "-in", certs.serverCert, "-noout", "-subject", "-ext", "subjectAltName"});
  EXPECT_THAT(server.output, HasSubstr("CN = localhost"));
  EXPECT_THAT(server.output, HasSubstr("DNS:localhost, IP Address:127.0.0.1"));
  ToolRun client = Openssl({"verify", "-CAfile", certs.caFile, "-purpose", "sslclient", certs.clientCert});
  EXPECT_EQ(client.status, 0) << client.output;
}

TEST_F(TestCertificatesTest, ClientKeyOpensOnlyWithItsPassPhrase) {
  std::ifstream file(certs.clientKey);
  std::string pem((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_THAT(pem, HasSubstr("-----BEGIN ENCRYPTED PRIVATE KEY-----"));
  EXPECT_THAT(Openssl({"asn1parse", "-in", certs.clientKey}).output, HasSubstr("aes-256-cbc"));
  EXPECT_EQ(Openssl({"pkey", "-in", certs.clientKey, "-noout", "-passin", "pass:" + certs.clientKeyPass}).status, 0);
  EXPECT_NE(Openssl({"pkey", "-in", certs.clientKey, "-noout", "-passin", "pass:wrong"}).status, 0);
  // The key belongs to the certificate.
  ToolRun fromKey = Openssl({"pkey", "-in", certs.clientKey, "-pubout", "-passin", "pass:" + certs.clientKeyPass});
  ToolRun fromCert = Openssl({"x509", "-in", certs.clientCert, "-noout", "-pubkey"});
  EXPECT_EQ(fromKey.output, fromCert.output);
  EXPECT_THAT(fromKey.output, HasSubstr("BEGIN PUBLIC KEY"));
}

}  // namespace
}  // namespace derur::test
