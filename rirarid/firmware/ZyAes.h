#pragma once
// AES-128 (FIPS-197) in ECB and CBC, for the enciphered firmware image.

#include "ZyFirmwareGlobal.h"

#include <cstdint>

// One key schedule. The process-wide functions below share one of these.
class ZY_FIRMWARE_EXPORT ZyAes128 {
public:
    void setKey(const std::uint8_t key[16]);
    // Copies in to out when they differ, then enciphers length/16 blocks of out in place; a shorter
    // tail stays as copied. Mode 1 is CBC from iv (iv itself is not changed), any other mode ECB.
    void encrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const std::uint8_t iv[16],
                 std::uint8_t mode) const;
    // The destination comes first. Deciphers from the last block to the first, so CBC can read
    // the ciphertext block before each one while it is still intact.
    void decrypt(std::uint8_t* out, const std::uint8_t* in, std::uint32_t length, const std::uint8_t iv[16],
                 std::uint8_t mode) const;

    void encryptBlock(std::uint8_t block[16]) const;
    void decryptBlock(std::uint8_t block[16]) const;

private:
    std::uint8_t roundKeys_[176] = {};
};

// The process-wide key schedule: aesInit and the block operations must not run on two threads at once.
ZY_FIRMWARE_EXPORT void aesInit(const std::uint8_t key[16]);
ZY_FIRMWARE_EXPORT void aesEncrypt(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                                   const std::uint8_t iv[16], std::uint8_t mode);
ZY_FIRMWARE_EXPORT void aesDecrypt(std::uint8_t* out, const std::uint8_t* in, std::uint32_t length,
                                   const std::uint8_t iv[16], std::uint8_t mode);
