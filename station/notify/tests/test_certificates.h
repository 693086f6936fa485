// Certificates made by the openssl command for the mail tests, in a folder of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "station/notify/tests/smtp_test_server.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"

namespace halv::testing {

class TestCertificates {
 public:
  // "localhost" (signed by the CA for localhost and 127.0.0.1), "other" (signed, for
  // mail.example.org), "self" (self-signed for localhost) or "expired" (signed for localhost,
  // ended yesterday; false when Python's cryptography module is missing).
  bool Make(std::string_view name) {
    if (!has_ca_) {
      has_ca_ = Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                     "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Path("ca.key"), "-out",
                     Path("ca.pem"), "-days", "2", "-subj", "/CN=Halvorantis Test CA"});
      if (!has_ca_) return false;
    }
    if (name == "localhost") return Signed("localhost", "DNS:localhost,IP:127.0.0.1");
    if (name == "other") return Signed("other", "DNS:mail.example.org");
    if (name == "self")
      return Run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                  "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Path("self.key"), "-out",
                  Path("self.pem"), "-days", "2", "-subj", "/CN=localhost", "-addext",
                  "subjectAltName=DNS:localhost,IP:127.0.0.1"});
    // openssl 3.0's req and x509 cannot date a certificate in the past; Python's cryptography can.
    return name == "expired" &&
           RunProgram({kSystemPython, NotifyTestScript("smtp_server.py").string(), "expired-cert",
                       dir_.str()})
                   .status == 0;
  }

  std::string Path(std::string_view file) const { return (dir_ / std::string(file)).string(); }

 private:
  static bool Run(const std::vector<std::string>& argv) {
    const auto result = RunProgram(argv);
    if (result.status != 0) ADD_FAILURE() << argv[0] << " " << argv[1] << ": " << result.output;
    return result.status == 0;
  }

  bool Signed(const std::string& name, const std::string& alt_names) {
    const std::string ext = Path(name + ".ext");
    return WriteFileBytes(ext, "subjectAltName=" + alt_names + "\nbasicConstraints=CA:FALSE\n") &&
           Run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt",
                "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", Path(name + ".key"), "-out",
                Path(name + ".csr"), "-subj", "/CN=" + name}) &&
           Run({"openssl", "x509", "-req", "-in", Path(name + ".csr"), "-CA", Path("ca.pem"),
                "-CAkey", Path("ca.key"), "-CAcreateserial", "-out", Path(name + ".pem"), "-days",
                "2", "-extfile", ext});
  }

  TempDir dir_;
  bool has_ca_ = false;
};

}  // namespace halv::testing
