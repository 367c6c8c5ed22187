#pragma once

#include <gtest/gtest.h>

#include <QLocale>
#include <clocale>

// For tests that run once in the default locale and once under a comma-decimal locale (see
// tests/CMakeLists.txt): adopting the environment's locale makes that count. Register it once
// per test program: ::testing::AddGlobalTestEnvironment(new AdoptedLocale).
class AdoptedLocale : public ::testing::Environment {
  public:
    void SetUp() override {
        std::setlocale(LC_ALL, "");
        QLocale::setDefault(QLocale::system());
    }
};
