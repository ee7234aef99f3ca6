#pragma once

// A machine for the NetworkManager backends' tests: a private bus with the stand-in NetworkManager on it, a wired
// device listed before a wireless one, and access points: two ordinary networks, one whose name is not UTF-8, one
// hidden (empty name).

#include "FakeNetworkManager.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>

#include <memory>

namespace nookery::test {

class NetworkManagerMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bus.ok()) << "dbus-daemon could not be started";
        networkManager = std::make_unique<FakeNetworkManager>(bus.connect());
        ASSERT_TRUE(networkManager->ok());
        wired = networkManager->addDevice(QStringLiteral("enp3s0"), FakeNetworkManager::kEthernet);
        wireless = networkManager->addDevice(QStringLiteral("wlp2s0"), FakeNetworkManager::kWiFi);
        home = networkManager->addAccessPoint("Home");
        office = networkManager->addAccessPoint("Office");
        notUTF8 = networkManager->addAccessPoint(kNotUTF8);
        hidden = networkManager->addAccessPoint(QByteArray());
    }

    // "Café" in Latin-1, then a byte that is never UTF-8.
    static inline const QByteArray kNotUTF8 = QByteArray("Caf\xe9 \xff!");
    static inline const std::string kNotUTF8Repaired = "Caf\xef\xbf\xbd \xef\xbf\xbd!";

    PrivateBus bus;
    std::unique_ptr<FakeNetworkManager> networkManager;
    QString wired, wireless, home, office, notUTF8, hidden;
};

}  // namespace nookery::test
