#include <gtest/gtest.h>

#include <argon2.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "common/abandoned.h"
#include "common/hex.h"
#include "pass_gen/slow_hash.h"

namespace gridkey::pass_gen {
namespace {

TEST(Argon2id, Rfc9106TestVectorThroughOurMemory) {
    const std::vector<std::uint8_t> password(32, 0x01), salt(16, 0x02), secret(8, 0x03), ad(12, 0x04);
    Argon2idInput input;
    input.password = password;
    input.salt = salt;
    input.secret = secret;
    input.associated_data = ad;
    input.memory_kib = 32;
    input.passes = 3;
    input.lanes = 4;
    input.output_bytes = 32;
    SlowHashMemory memory(32 * 1024);
    EXPECT_EQ(to_hex(argon2id(input, memory)), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
    // The same memory serves the next hash.
    EXPECT_EQ(to_hex(argon2id(input, memory)), "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659");
}

TEST(Argon2id, SameOutputAsThePlainLibraryCall) {
    const std::string password = "cell pieces", salt = "\"abcdef\"";
    std::vector<std::uint8_t> plain(32);
    ASSERT_EQ(argon2id_hash_raw(2, 256, 4, password.data(), password.size(), salt.data(), salt.size(), plain.data(),
                                plain.size()),
              ARGON2_OK);
    Argon2idInput input;
    input.password = {reinterpret_cast<const std::uint8_t*>(password.data()), password.size()};
    input.salt = {reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()};
    input.memory_kib = 256;
    input.passes = 2;
    SlowHashMemory memory(256 * 1024);
    EXPECT_EQ(argon2id(input, memory), plain);
}

double resident_mib() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

TEST(Argon2id, SignInMemoryIsFaultedInAndReturned) {
    const double before = resident_mib();
    {
        const SlowHashMemory memory;
        EXPECT_EQ(memory.size(), 64u << 20);
        EXPECT_GE(resident_mib() - before, 60.0);
    }
    EXPECT_LT(resident_mib() - before, 4.0);
}

TEST(Argon2id, RefusesWhatItCannotDo) {
    SlowHashMemory memory(64 * 1024);
    const std::vector<std::uint8_t> password{1, 2, 3};
    const std::vector<std::uint8_t> short_salt(7, 'a'), salt(8, 'a');
    EXPECT_THROW(slow_hash(password, short_salt, memory), Abandoned);
    // More memory than was mapped is refused, not overrun.
    Argon2idInput input;
    input.password = password;
    input.salt = salt;
    input.memory_kib = 128;
    EXPECT_THROW(argon2id(input, memory), Abandoned);
}

}  // namespace
}  // namespace gridkey::pass_gen
