/*
 * Enciphers and deciphers 16-byte blocks with AES-128 and runs them over whole buffers. setKey
 * expands the key into eleven round keys, which encryptBlock applies from first to last and
 * decryptBlock from last to first, so a schedule has to be set before either gives a useful
 * result. The buffer functions copy the source to the destination, then work there in place,
 * chaining blocks in mode 1. The free functions at the end do the same through one shared ZyAes128
 * object.
 */
#include "ZyAes.h"

#include <cstring>

namespace {

// Indexed by the byte to be replaced. The inverse table and the key schedule are both built from
// it, so one changed entry alters every ciphertext and every round key.
const std::uint8_t kSBox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76,
    0xca, 0x82, 0xc9, 0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0,
    0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f, 0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15,
    0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07, 0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75,
    0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3, 0x29, 0xe3, 0x2f, 0x84,
    0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58, 0xcf,
    0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8,
    0x51, 0xa3, 0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2,
    0xcd, 0x0c, 0x13, 0xec, 0x5f, 0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73,
    0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88, 0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb,
    0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac, 0x62, 0x91, 0x95, 0xe4, 0x79,
    0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a, 0xae, 0x08,
    0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a,
    0x70, 0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e,
    0xe1, 0xf8, 0x98, 0x11, 0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf,
    0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42, 0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Turns kSBox round: where kSBox maps i to v, t maps v back to i. kSBox[0] is 0x63, so t[0x63]
// becomes 0. Each value must occur exactly once in kSBox, or some entries of t would stay unset.
struct InverseSBox {
    std::uint8_t t[256];
    InverseSBox()
    {
        for (int i = 0; i < 256; ++i)
            t[kSBox[i]] = std::uint8_t(i);
    }
};
// Filled by a constructor at start-up. kSBox is constant data and is therefore ready before it.
const InverseSBox kInvSBox;

// Doubles b in AES's byte field: a bit shifted out at the top is folded back in with 0x1b. 0x57
// gives 0xae, and 0xae gives 0x5c ^ 0x1b = 0x47.
inline std::uint8_t xtime(std::uint8_t b) { return std::uint8_t((b << 1) ^ ((b & 0x80) ? 0x1b : 0x00)); }

// Field multiplication by shift and add: a doubles at each step and is XORed in for each set bit
// of b. mul(0x57, 9) takes 0x57 for bit 0 and 0x8e for bit 3, giving 0xd9.
inline std::uint8_t mul(std::uint8_t a, std::uint8_t b)
{
    std::uint8_t r = 0;
    while (b) {
        if (b & 1)
            r ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return r;
}

inline void addRoundKey(std::uint8_t s[16], const std::uint8_t* k)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= k[i];
}

// Byte 4c+r is row r of column c; row r shifts left by r columns.
inline void shiftRows(std::uint8_t s[16])
{
    // A scratch copy is needed because the moves overlap: t[1] takes s[5], while t[13] takes the
    // old s[1].
    std::uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * c + r] = s[4 * ((c + r) % 4) + r];
    std::memcpy(s, t, 16);
}

// Uses the index pair of shiftRows with source and destination swapped, so s[1] goes back to t[5].
inline void invShiftRows(std::uint8_t s[16])
{
    std::uint8_t t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            t[4 * ((c + r) % 4) + r] = s[4 * c + r];
    std::memcpy(s, t, 16);
}

inline void mixColumns(std::uint8_t s[16])
{
    for (int c = 0; c < 4; ++c) {
        std::uint8_t* col = s + 4 * c;
        // All four old bytes are saved first, since each new byte depends on them after col has
        // begun to change.
        const std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        const std::uint8_t all = a0 ^ a1 ^ a2 ^ a3;
        // The XOR of all four bytes cancels a0 itself, which leaves 2*a0 ^ 3*a1 ^ a2 ^ a3 in field
        // arithmetic with a single doubling. A column of four equal bytes comes out unchanged.
        col[0] ^= all ^ xtime(a0 ^ a1);
        col[1] ^= all ^ xtime(a1 ^ a2);
        col[2] ^= all ^ xtime(a2 ^ a3);
        col[3] ^= all ^ xtime(a3 ^ a0);
    }
}

inline void invMixColumns(std::uint8_t s[16])
{
    for (int c = 0; c < 4; ++c) {
        std::uint8_t* col = s + 4 * c;
        const std::uint8_t a0 = col[0], a1 = col[1], a2 = col[2], a3 = col[3];
        // Multiplies by the inverse matrix; each row is the one above rotated right by one place.
        // These factors have no short form like that of mixColumns, hence the general mul.
        col[0] = mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9);
        col[1] = mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13);
        col[2] = mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11);
        col[3] = mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14);
    }
}

// Both directions first copy the source over the destination (when they differ) and then work in place.
bool copyIn(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length)
{
    // With a null pointer the callers return at once and leave the destination untouched.
    if (!in || !out)
        return false;
    // memmove, not memcpy, because the two ranges may partly overlap.
    if (in != out)
        std::memmove(out, in, length);
    return true;
}

inline void xorBlock(std::uint8_t* block, const std::uint8_t* with)
{
    for (int i = 0; i < 16; ++i)
        block[i] ^= with[i];
}

// Built on first use and kept until the process ends. aesInit has to come before the block
// functions, and each later aesInit replaces the key for every user.
ZyAes128& processAes()
{
    static ZyAes128 aes;
    return aes;
}

}  // namespace

// Treats the 176 bytes as 44 words of 4 bytes. The first four are the key; each later word is the
// word four places back XORed with its predecessor, which every fourth time is first rotated,
// substituted and mixed with rcon.
void ZyAes128::setKey(const std::uint8_t key[16])
{
    std::memcpy(roundKeys_, key, 16);
    std::uint8_t rcon = 0x01;
    for (int i = 4; i < 44; ++i) {
        std::uint8_t temp[4];
        std::memcpy(temp, roundKeys_ + 4 * (i - 1), 4);
        if (i % 4 == 0) {
            // Saved because temp[0] is overwritten before the rotation needs it for temp[3].
            const std::uint8_t first = temp[0];
            temp[0] = std::uint8_t(kSBox[temp[1]] ^ rcon);
            temp[1] = kSBox[temp[2]];
            temp[2] = kSBox[temp[3]];
            temp[3] = kSBox[first];
            // Ten values are used, for i = 4 to 40: 0x01 doubles up to 0x80, then xtime folds it
            // to 0x1b and 0x36.
            rcon = xtime(rcon);
        }
        for (int b = 0; b < 4; ++b)
            roundKeys_[4 * i + b] = roundKeys_[4 * (i - 4) + b] ^ temp[b];
    }
}

void ZyAes128::encryptBlock(std::uint8_t s[16]) const
{
    addRoundKey(s, roundKeys_);
    for (int round = 1; round <= 10; ++round) {
        for (int i = 0; i < 16; ++i)
            s[i] = kSBox[s[i]];
        shiftRows(s);
        // The last round has no column mixing; decryptBlock relies on this when it skips
        // invMixColumns for round 0.
        if (round < 10)
            mixColumns(s);
        addRoundKey(s, roundKeys_ + 16 * round);
    }
}

void ZyAes128::decryptBlock(std::uint8_t s[16]) const
{
    // Offset 160 is the eleventh round key, the last one encryptBlock applied.
    addRoundKey(s, roundKeys_ + 160);
    for (int round = 9; round >= 0; --round) {
        invShiftRows(s);
        for (int i = 0; i < 16; ++i)
            s[i] = kInvSBox.t[s[i]];
        // The key comes off before the columns are unmixed, because encryptBlock mixed first and
        // added the key afterwards. Swapping the two would need a different key schedule.
        addRoundKey(s, roundKeys_ + 16 * round);
        if (round > 0)
            invMixColumns(s);
    }
}

void ZyAes128::encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const std::uint8_t iv[16],
                       std::uint8_t mode) const
{
    if (!copyIn(in, out, length))
        return;
    const std::uint32_t blocks = length / 16;
    const std::uint8_t* chain = iv;
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::uint8_t* block = out + 16 * b;
        // Without an iv the first block goes in unchained; later blocks still chain.
        if (mode == 1 && chain)
            xorBlock(block, chain);
        encryptBlock(block);
        // Points into out, so the next block is XORed with ciphertext already written, also when
        // in and out are the same buffer.
        chain = block;
    }
}

void ZyAes128::decrypt(std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, const std::uint8_t iv[16],
                       std::uint8_t mode) const
{
    if (!copyIn(in, out, length))
        return;
    const std::uint32_t blocks = length / 16;
    // Testing before the decrement lets an unsigned counter reach 0: three blocks are visited as
    // 2, 1, 0, and with none the body does not run.
    for (std::uint32_t b = blocks; b-- > 0;) {
        std::uint8_t* block = out + 16 * b;
        decryptBlock(block);
        if (mode == 1) {
            const std::uint8_t* chain = b == 0 ? iv : block - 16;
            if (chain)
                xorBlock(block, chain);
        }
    }
}

void aesInit(const std::uint8_t key[16]) { processAes().setKey(key); }

void aesEncrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const std::uint8_t iv[16],
                std::uint8_t mode)
{
    processAes().encrypt(in, out, length, iv, mode);
}

void aesDecrypt(std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, const std::uint8_t iv[16],
                std::uint8_t mode)
{
    processAes().decrypt(out, in, length, iv, mode);
}
