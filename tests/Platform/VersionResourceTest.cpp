/*
 * Checks the version-resource reader in three ways: VersionInfo::Parse on hand-built blobs,
 * VersionInfo::Load on ELF files with broken section headers, and SystemDefaultLangId under
 * several LC_ALL values. Parse must refuse each truncated or inconsistent blob with errno EINVAL
 * and leave no data behind. Bytes after the size declared inside the blob are ignored.
 */
#include "Platform/VersionResource.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include "TempDir.h"

namespace {

// Appends v least significant byte first, so Put32(b, 0x00010002) adds the bytes 02 00 01 00; the
// whole blob is laid out little-endian.
void Put32(std::string& b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b += static_cast<char>(v >> (8 * i) & 0xFF);
}

// A blob with one translation (1038, 1250) holding `Key`=`Value`.
std::string SampleBlob() {
    // The size word at offset 8 is written as zero here and patched at the end, once the full
    // length is known.
    std::string b = "QORVERS1";
    Put32(b, 0);
    // Eight words at offsets 12 to 43 form the fixed part. The test below expects the second word
    // as fileVersionLS and the last one, 0, as fileSubtype.
    for (uint32_t w : {0x00010002u, 0x00030004u, 0x00050006u, 0x00070008u, 8u, 4u, 1u, 0u})
        Put32(b, w);
    // The translation count sits at offset 44. One language/code page pair follows as two
    // little-endian 16-bit values: 0x040E is 1038 and 0x04E2 is 1250.
    Put32(b, 1);
    b += '\x0E';
    b += '\x04';
    b += '\xE2';
    b += '\x04';
    // One key/value pair follows, each string zero-terminated; the explicit length 10 keeps the
    // embedded zeros in the string.
    Put32(b, 1);
    b += std::string("Key\0Value\0", 10);
    uint32_t size = static_cast<uint32_t>(b.size());
    // Writes the final length into the size word at offset 8.
    std::memcpy(&b[8], &size, 4);
    return b;
}

TEST(VersionInfoTest, ParsesABlob) {
    std::string blob = SampleBlob() + std::string(16, '\0');  // trailing padding is ignored
    platform::VersionInfo info;
    ASSERT_TRUE(info.Parse(blob.data(), blob.size()));
    EXPECT_EQ(info.Fixed().fileVersionLS, 0x00030004u);
    EXPECT_EQ(info.Fixed().fileSubtype, 0u);
    ASSERT_EQ(info.Translations().size(), 1u);
    platform::VersionTranslation t = info.Translations()[0];
    EXPECT_EQ(t.language, 1038);
    EXPECT_EQ(t.codePage, 1250);
    std::string value;
    EXPECT_TRUE(info.QueryString(t, "Key", value));
    EXPECT_EQ(value, "Value");
    EXPECT_FALSE(info.QueryString(t, "Other", value));
    EXPECT_FALSE(info.QueryString({1033, 1252}, "Key", value));
}

TEST(VersionInfoTest, RefusesMalformedBlobs) {
    const std::string good = SampleBlob();
    std::vector<std::string> bad;
    // Cuts at 0 and 8 leave no room for the size word. For the longer cuts the size word is
    // rewritten to the cut length, so only the missing content can make Parse fail.
    for (size_t cut : {0ul, 8ul, 12ul, 40ul, good.size() - 1}) {
        std::string b = good.substr(0, cut);
        if (b.size() >= 12) {
            uint32_t size = static_cast<uint32_t>(b.size());
            std::memcpy(&b[8], &size, 4);
        }
        bad.push_back(b);
    }
    std::string magic = good;
    magic[0] = 'X';
    bad.push_back(magic);
    std::string huge = good;
    uint32_t tooBig = static_cast<uint32_t>(good.size() + 1);
    std::memcpy(&huge[8], &tooBig, 4);
    bad.push_back(huge);
    // 0xFFFFFFFF at offset 44 claims far more translations than the remaining bytes could hold.
    std::string manyTranslations = good;
    uint32_t many = 0xFFFFFFFFu;
    std::memcpy(&manyTranslations[44], &many, 4);
    bad.push_back(manyTranslations);
    for (const std::string& b : bad) {
        platform::VersionInfo info;
        EXPECT_FALSE(info.Parse(b.data(), b.size())) << b.size();
        // Each refusal must also set errno to EINVAL and leave the object without data.
        EXPECT_EQ(errno, EINVAL);
        EXPECT_FALSE(info.HasData());
    }
}

TEST(VersionInfoTest, DamagedElfFilesHaveNoVersionData) {
    // A minimal 64-bit little-endian ELF header. Each case varies only the section header offset,
    // the header count and the index of the names section.
    Elf64_Ehdr eh{};
    std::memcpy(eh.e_ident, ELFMAG, SELFMAG);
    eh.e_ident[EI_CLASS] = ELFCLASS64;
    eh.e_ident[EI_DATA] = ELFDATA2LSB;
    eh.e_shentsize = sizeof(Elf64_Shdr);
    struct Case {
        uint64_t shoff;
        uint16_t shnum;
        uint16_t shstrndx;
    } cases[] = {
        {1u << 30, 3, 1},        // section headers past the end
        {sizeof eh, 0xFFFF, 1},  // more headers than the file holds
        {sizeof eh, 1, 5},       // names section out of range
        {0, 1, 0},               // no section headers
    };
    qortest::TempDir dir;
    std::string path = dir / "qorver_damaged.elf";
    for (const Case& c : cases) {
        Elf64_Ehdr h = eh;
        h.e_shoff = c.shoff;
        h.e_shnum = c.shnum;
        h.e_shstrndx = c.shstrndx;
        // The file holds the header plus one zeroed section header's worth of bytes, so an offset
        // of sizeof eh reaches exactly one header.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&h), sizeof h);
        out << std::string(sizeof(Elf64_Shdr), '\0');
        out.close();
        platform::VersionInfo info;
        EXPECT_FALSE(info.Load(path)) << c.shoff << " " << c.shnum;
    }
    std::remove(path.c_str());
}

TEST(VersionInfoTest, SystemLanguageFollowsTheLocaleVariables) {
    // LC_ALL is saved and restored at the end, because setenv changes the environment of the whole
    // process for later tests.
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    struct Case {
        const char* value;
        uint16_t lang;
    } cases[] = {{"hu_HU.UTF-8", 1038}, {"en_GB", 1033}, {"de_DE", 1033}};
    for (const Case& c : cases) {
        setenv("LC_ALL", c.value, 1);
        EXPECT_EQ(platform::SystemDefaultLangId(), c.lang) << c.value;
    }
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace
