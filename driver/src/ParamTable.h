#pragma once
// The controller's named values: one table of rows, each naming a value by group and key,
// saying how it is typed on the wire and where the driver keeps it.

#include "Tarn/CNCTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace ZyCNCLib {

enum class ParamType { Double = 0, Int = 1, Text = 2, Hex = 3 };

struct ParamRow {
    std::string group;
    std::string key;
    bool join = true;
    ParamType type = ParamType::Double;
    void* storage = nullptr;
    std::string fullKey;  // group + key when joined, else key
    std::atomic<bool> received{false};
};

class ParamTable {
public:
    static constexpr std::size_t kRows = 141;
    static constexpr std::size_t kKeySlot = 50;   // key buffer per nesting depth, terminator included
    static constexpr std::size_t kValueSize = 100;
    static constexpr std::size_t kTextMax = 254;  // characters of the message text

    // The table stores into these; dataLock guards them.
    ParamTable(_CNCRuntimeCoefs& runtime, char* messageBuffer, _CNCMachineParams& params, std::uint32_t* idWords,
               std::mutex& dataLock);
    ParamTable(const ParamTable&) = delete;
    ParamTable& operator=(const ParamTable&) = delete;

    std::size_t size() const { return rows_.size(); }
    const ParamRow& row(std::size_t i) const { return *rows_[i]; }

    int findKey(const std::string& fullKey) const;
    int findGroupKey(const std::string& group, const std::string& key) const;
    // Clears the row's received flag under the data lock; -1 for no row.
    int clearReceived(const std::string& group, const std::string& key);
    bool received(int row) const;

    // The line that writes the row's stored value ("" for a text row), or asks for it.
    std::string setLine(int row) const;
    std::string getLine(int row) const;

    // Stores every value of one JSON line into its row, all under the data lock at once.
    void storeLine(const char* line);
    // Stores one value text into a row (under the data lock) and marks it received.
    void store(int row, const char* value);

private:
    void add(const char* group, const char* key, bool join, ParamType type, void* storage);
    void storeAt(int depth, const char (*keys)[kKeySlot], const char* value);
    void storeLocked(int row, const char* value);

    std::vector<std::unique_ptr<ParamRow>> rows_;
    char* message_;
    std::mutex& dataLock_;
};

}  // namespace ZyCNCLib
