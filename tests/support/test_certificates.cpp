// Test certificates made in-process with OpenSSL, so no build step or
// outside tool is needed. Each process gets its own folder: test programs
// run in parallel under ctest -j and must not overwrite each other's files.
#include <tests/support/fault_server.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace derur::test {
namespace {

std::string gFolder;

void RemoveFolder() {
  if (gFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(gFolder, ignored);
}

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error("test certificates: " + what);
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  if (!key) Fail("key generation");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) Fail(std::string("extension ") + value);
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Signed by issuer (self-signed when issuer is null).
Cert NewCert(const char* commonName, EVP_PKEY* key, X509* issuer, long serial) {
  Cert cert(X509_new());
  if (!cert) Fail("X509_new");
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Back-dated a day so clock skew between machines never matters.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Derur Tests"), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                             0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  return cert;
}

void Sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) <= 0) Fail("signing");
}

void WriteFile(const std::string& path, auto&& write) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file) Fail("cannot create " + path);
  bool ok = write(file) > 0;
  if (std::fclose(file) != 0) ok = false;
  if (!ok) Fail("cannot write " + path);
}

void WriteCert(const std::string& path, X509* cert) {
  WriteFile(path, [&](FILE* f) { return PEM_write_X509(f, cert); });
}

void WriteKey(const std::string& path, EVP_PKEY* key, const std::string& pass = {}) {
  WriteFile(path, [&](FILE* f) {
    if (pass.empty()) return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
    // Cast away const for OpenSSL's old signature; it only reads the phrase.
    auto* phrase = reinterpret_cast<unsigned char*>(const_cast<char*>(pass.data()));
    return PEM_write_PrivateKey(f, key, EVP_aes_256_cbc(), phrase, static_cast<int>(pass.size()), nullptr, nullptr);
  });
}

Cert NewCa(const char* commonName, EVP_PKEY* key, long serial) {
  Cert ca = NewCert(commonName, key, nullptr, serial);
  AddExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  Sign(ca.get(), key);
  return ca;
}

Cert NewLeaf(const char* commonName, EVP_PKEY* key, X509* ca, EVP_PKEY* caKey, long serial, const char* usage,
             const char* altNames) {
  Cert cert = NewCert(commonName, key, ca, serial);
  AddExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature,keyEncipherment");
  AddExtension(cert.get(), ca, NID_ext_key_usage, usage);
  if (altNames) AddExtension(cert.get(), ca, NID_subject_alt_name, altNames);
  Sign(cert.get(), caKey);
  return cert;
}

TestCertificates Make() {
  std::string base = std::filesystem::temp_directory_path().string() + "/derur-certs-XXXXXX";
  if (!mkdtemp(base.data())) Fail("cannot create a folder under " + base);
  gFolder = base;
  std::atexit(RemoveFolder);

  TestCertificates files;
  files.caFile = base + "/ca.pem";
  files.serverCert = base + "/server.pem";
  files.serverKey = base + "/server.key";
  files.otherCaFile = base + "/other-ca.pem";
  files.clientCert = base + "/client.pem";
  files.clientKey = base + "/client.key";

  Key caKey = NewKey();
  Cert ca = NewCa("Derur Test CA", caKey.get(), 1);
  WriteCert(files.caFile, ca.get());

  Key serverKey = NewKey();
  Cert server = NewLeaf("localhost", serverKey.get(), ca.get(), caKey.get(), 2, "serverAuth",
                        "DNS:localhost,IP:127.0.0.1");
  WriteCert(files.serverCert, server.get());
  WriteKey(files.serverKey, serverKey.get());

  Key clientKey = NewKey();
  Cert client = NewLeaf("Derur Test Client", clientKey.get(), ca.get(), caKey.get(), 3, "clientAuth", nullptr);
  WriteCert(files.clientCert, client.get());
  WriteKey(files.clientKey, clientKey.get(), files.clientKeyPass);

  Key otherKey = NewKey();
  Cert other = NewCa("Derur Other Test CA", otherKey.get(), 1);
  WriteCert(files.otherCaFile, other.get());
  return files;
}

}  // namespace

const TestCertificates& TestCerts() {
  static std::once_flag once;
  static TestCertificates files;
  std::call_once(once, [] { files = Make(); });
  return files;
}

}  // namespace derur::test
