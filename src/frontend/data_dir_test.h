// For the front end's tests only: the fixture of every test that touches player files.
// It makes a fresh data directory with an empty "players" directory, points the
// default settings at it, and removes both again afterwards.
//
// Thread safety: used only on the test's thread.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "config/config.h"

namespace veskar::frontend {

class DataDirTest : public ::testing::Test {
 protected:
  // The directory is made under /tmp with a name starting with prefix.
  explicit DataDirTest(std::string prefix = "veskar-frontend") : prefix_(std::move(prefix)) {}

  // Derived fixtures call this first, and stop when it failed (HasFatalFailure()).
  void SetUp() override {
    std::string tmpl = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    std::filesystem::create_directory(Players());
    config::ResetDefaults();
    config::Server.DataDir = dir_.string();
  }
  // Derived fixtures call this last.
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    config::ResetDefaults();
  }

  // The players directory inside the data directory.
  std::filesystem::path Players() const { return dir_ / "players"; }

  std::filesystem::path dir_;  // the data directory

 private:
  const std::string prefix_;
};

}  // namespace veskar::frontend
