// POSIX only: mode bits, owners, access control lists and extended attributes, which Windows does
// not have. What a rewritten file had, it keeps, and its backup (the original itself) as well:
// every mode bit, set-id and sticky bits included, its owner and group (as root), its ACL and its
// user.* attributes. Where the file system cannot set one (ENOSYS, EOPNOTSUPP, EPERM), the rewrite
// goes on without it. Rows that need ACLs or user attributes say so where the test folder's file
// system keeps none.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "engine/fake_host.h"
#include "platform/fault_injection.h"
#include "support/temp_tree.h"

namespace kestrawin::testing {
namespace {

// What a file has besides its content.
struct Attributes {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::map<std::string, std::string> extended;  // every name the system lists
  friend bool operator==(const Attributes&, const Attributes&) = default;
};

Attributes AttributesOf(const std::string& path) {
  Attributes attributes;
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  attributes.mode = info.st_mode & 07777;
  attributes.owner = info.st_uid;
  attributes.group = info.st_gid;
  char names[4096];
  const ssize_t size = listxattr(path.c_str(), names, sizeof names);
  for (ssize_t at = 0; at < size;) {
    const std::string name = names + at;
    at += static_cast<ssize_t>(name.size()) + 1;
    char value[4096];
    const ssize_t length = getxattr(path.c_str(), name.c_str(), value, sizeof value);
    if (length >= 0) attributes.extended[name].assign(value, static_cast<std::size_t>(length));
  }
  return attributes;
}

std::string Describe(const Attributes& a) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(a.mode));
  std::string text = std::string("mode ") + mode + ", owner " + std::to_string(a.owner) + ":" +
                     std::to_string(a.group);
  for (const auto& [name, value] : a.extended)
    text += ", " + name + " (" + std::to_string(value.size()) + " bytes)";
  return text;
}

// An access control list as the system stores it in system.posix_acl_access: owner rw-, the user
// 65534 rw-, the owning group r--, the mask rw-, others none. The group's bits in the mode are
// then the mask's, rw-; a copy that lost the list would give the whole group rw-.
std::string Acl() {
  std::string acl;
  const auto put32 = [&acl](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  const auto entry = [&](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
    acl += static_cast<char>(tag & 0xff);
    acl += static_cast<char>(tag >> 8);
    acl += static_cast<char>(perm & 0xff);
    acl += static_cast<char>(perm >> 8);
    put32(id);
  };
  put32(2);                    // the version
  entry(0x01, 6, 0xffffffff);  // user::rw-
  entry(0x02, 6, 65534);       // user:65534:rw-
  entry(0x04, 4, 0xffffffff);  // group::r--
  entry(0x10, 6, 0xffffffff);  // mask::rw-
  entry(0x20, 0, 0xffffffff);  // other::---
  return acl;
}

struct AttributeRow {
  const char* name;
  enum class Needs { kNothing, kAcl, kUserAttributes, kRoot } needs;
  std::function<void(const std::string& path)> give;
};

void Chmod(const std::string& path, mode_t mode) {
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

void SetAttribute(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0) << name;
}

TEST(AttributesTest, TheNewFileKeepsWhatTheFileHad) {
  TempTree probe;
  probe.Write("probe", "");
  const std::string probe_path = probe.Path("probe");
  const bool acls =
      setxattr(probe_path.c_str(), "system.posix_acl_access", Acl().data(), Acl().size(), 0) == 0;
  const bool user_attributes = setxattr(probe_path.c_str(), "user.probe", "x", 1, 0) == 0;
  const AttributeRow rows[] = {
      {"plain", AttributeRow::Needs::kNothing, [](const std::string& p) { Chmod(p, 0640); }},
      {"read-only", AttributeRow::Needs::kNothing, [](const std::string& p) { Chmod(p, 0444); }},
      {"set-user-id", AttributeRow::Needs::kNothing, [](const std::string& p) { Chmod(p, 04755); }},
      {"set-group-id", AttributeRow::Needs::kNothing,
       [](const std::string& p) { Chmod(p, 02750); }},
      {"sticky", AttributeRow::Needs::kNothing, [](const std::string& p) { Chmod(p, 01644); }},
      {"an access control list", AttributeRow::Needs::kAcl,
       [](const std::string& p) {
         Chmod(p, 0640);
         SetAttribute(p, "system.posix_acl_access", Acl());
       }},
      {"user attributes", AttributeRow::Needs::kUserAttributes,
       [](const std::string& p) {
         SetAttribute(p, "user.origin", "kept");
         SetAttribute(p, "user.binary", std::string("a\0b\xff", 4));
       }},
      {"another owner, set-user-id", AttributeRow::Needs::kRoot,
       [](const std::string& p) {
         ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
         Chmod(p, 06755);
       }},
  };
  for (const AttributeRow& row : rows) {
    SCOPED_TRACE(row.name);
    if ((row.needs == AttributeRow::Needs::kAcl && !acls) ||
        (row.needs == AttributeRow::Needs::kUserAttributes && !user_attributes) ||
        (row.needs == AttributeRow::Needs::kRoot && geteuid() != 0)) {
      std::printf("[  SKIPPED ] %s: the test folder's file system (or this user) cannot have it\n",
                  row.name);
      continue;
    }
    for (const bool backup : {true, false}) {
      TempTree tree;
      tree.Write("a.txt", "one test\n");
      row.give(tree.Path("a.txt"));
      const Attributes had = AttributesOf(tree.Path("a.txt"));
      FakeHost host;
      RunChoices choices = Choices(tree.Root(), "test", "X", "*.txt", 2);
      choices.backup = backup;
      host.RunWith(choices);
      EXPECT_EQ(tree.Read("a.txt"), "one X\n");
      const Attributes has = AttributesOf(tree.Path("a.txt"));
      EXPECT_EQ(has, had) << "had " << Describe(had) << "; has " << Describe(has);
      if (backup) {
        const Attributes kept = AttributesOf(tree.Path("Copy of a.txt"));
        EXPECT_EQ(kept, had) << "had " << Describe(had) << "; its backup " << Describe(kept);
      }
    }
  }
}

TEST(AttributesTest, WhatTheFileSystemCannotSetIsGoneWithout) {
  const struct {
    const char* name;
    int nth;  // the call, of those that set attributes: the mode first, then each attribute
    int error_number;
  } cases[] = {
      {"no mode bits (a FAT volume through FUSE)", 1, ENOSYS},
      {"the mode refused", 1, EPERM},
      {"no extended attributes here", 2, EOPNOTSUPP},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree tree;
    tree.Write("a.txt", "one test\n");
    setxattr(tree.Path("a.txt").c_str(), "user.origin", "kept", 4, 0);
    FakeHost host;
    host.SetThreads(1);
    ArmFault(FaultSite::kChmod, c.nth, c.error_number);
    EXPECT_NO_THROW(host.RunWith(Choices(tree.Root(), "test", "X", "*.txt", 2)));
    DisarmFaults();
    EXPECT_TRUE(FaultDelivered() || c.nth == 2);  // a file system without user attributes
    EXPECT_EQ(tree.Read("a.txt"), "one X\n");
    EXPECT_EQ(tree.Read("Copy of a.txt"), "one test\n");
    EXPECT_EQ(host.report.lines.back(), "Lines changed 1");
  }
}

}  // namespace
}  // namespace kestrawin::testing
