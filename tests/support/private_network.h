// Runs a test in a network of its own: the test's process starts itself again under `unshare -rn`
// (a user and a network namespace) with only this test selected, and the copy brings the loopback
// interface up. Servers the test starts on 127.0.0.1 (fixed ports included) are then seen by nothing
// else on the machine, and nothing the test does can reach another machine.
//
//   TEST(Suite, Case) {
//     VELLORA_IN_PRIVATE_NETWORK();
//     ... runs only in the isolated copy ...
//   }
#pragma once

#include <gtest/gtest.h>

namespace vellora::fixtures {

enum class NetworkRole {
  isolated,     // this is the copy: go on with the test
  parent,       // the copy ran; its result was checked here
  unavailable,  // the machine refuses namespaces
};

NetworkRole private_network_role();

}  // namespace vellora::fixtures

#define VELLORA_IN_PRIVATE_NETWORK()                                                                      \
  switch (::vellora::fixtures::private_network_role()) {                                                  \
    case ::vellora::fixtures::NetworkRole::unavailable:                                                   \
      GTEST_SKIP() << "this machine refuses private network namespaces (unshare -rn failed); skipped";    \
    case ::vellora::fixtures::NetworkRole::parent:                                                        \
      return;                                                                                             \
    case ::vellora::fixtures::NetworkRole::isolated:                                                      \
      break;                                                                                              \
  }
