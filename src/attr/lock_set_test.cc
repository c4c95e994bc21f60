#include "attr/lock_set.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "has/absent.h"

namespace veskar::attr {
namespace {

// An inventory whose lock only writes "+ID" and "-ID" to a shared log, and whose
// Lock may be made to throw.
class LoggedInventory final : public has::AbsentInventory {
 public:
  LoggedInventory(uint64_t id, std::vector<std::string>* log) : id_(id), log_(log) {}
  bool Found() const noexcept override { return true; }
  uint64_t LockID() const override { return id_; }
  void Lock() override {
    if (fail_) throw std::runtime_error("lock failed");
    log_->push_back("+" + std::to_string(id_));
  }
  void Unlock() override { log_->push_back("-" + std::to_string(id_)); }
  void FailNextLock() { fail_ = true; }

 private:
  uint64_t id_;
  std::vector<std::string>* log_;
  bool fail_ = false;
};

using Log = std::vector<std::string>;

// Whatever order the caller names them in, the locks are taken in ascending ID and
// released in reverse, each once: nulls, absent inventories and repeats are dropped.
TEST(LockSetTest, TakesAscendingIDsOnceAndReleasesInReverse) {
  Log log;
  LoggedInventory a(3, &log), b(1, &log), c(2, &log);
  has::AbsentInventory absent;
  {
    LockSet set{&a, nullptr, &b, &absent, &a, &c, &b};
    EXPECT_TRUE(set.Locked());
    EXPECT_EQ(set.Size(), 3u);
    EXPECT_TRUE(set.Contains(&c));
    EXPECT_FALSE(set.Contains(&absent));
  }
  EXPECT_EQ(log, (Log{"+1", "+2", "+3", "-3", "-2", "-1"}));
}

// A throw while the set is held (a failing step of the code it guards) releases
// every lock; so does a lock that fails half way, for those already taken.
TEST(LockSetTest, ReleasesOnEveryThrow) {
  Log log;
  LoggedInventory a(1, &log), b(2, &log), c(3, &log);
  auto failing_step = [&] {
    LockSet set{&a, &b};
    throw std::runtime_error("step failed");
  };
  EXPECT_THROW(failing_step(), std::runtime_error);
  EXPECT_EQ(log, (Log{"+1", "+2", "-2", "-1"}));

  log.clear();
  c.FailNextLock();
  LockSet set;
  for (LoggedInventory* i : {&c, &a, &b}) set.Add(i);
  EXPECT_THROW(set.Lock(), std::runtime_error);
  EXPECT_FALSE(set.Locked());
  EXPECT_EQ(log, (Log{"+1", "+2", "-2", "-1"}));
}

}  // namespace
}  // namespace veskar::attr
