// The parameter exchange: single values with their wait and resend, whole groups, and the read
// and write sequences behind readMachineData and writeMachineData.

#include "Brannok.h"
#include "foundation/ThreadSignalStack.h"

#include <cstring>

namespace ZyCNCLib {

namespace {
constexpr int kPollsPerSend = 200;
constexpr int kResends = 3;
const char* const kReadGroupsBeforeFv[] = {"rev", "tl", "g54", "spd", "ss"};
const char* const kReadGroupsAfterFv[] = {"ut", "upd", "x", "y", "z", "a", "b"};
const char* const kWriteGroups[] = {"rev", "tl", "g54", "ut", "upd", "x", "y", "z", "a", "b"};
}  // namespace

void Brannok::waitReply(int row, const std::string& line, int failCode)
{
    sendLine(line);
    int polls = 0;
    int resends = 0;
    for (;;) {
        driverSleep(std::chrono::milliseconds(1));
        if (table_.received(row))
            return;
        if (!isPortOpen() || closing_.load())
            throw ProbeException{CNC_SYS_ERR_PORT};
        if (++polls > kPollsPerSend) {
            if (resends == kResends) {
                if (seenAmongArrived([&] { return table_.received(row); }))
                    return;
                throw ProbeException{failCode};
            }
            sendLine(line);
            ++resends;
            polls = 0;
        }
    }
}

// What the controller sent before a wait ran out (a reply, a report) came in time, even when the
// driver's own threads are behind it (a slow log write, a loaded machine) and the controller still
// holds a backlog of reports ahead of it: a read of the device begun after the last poll has ended
// short of its buffer, the device having nothing more to send, and everything it and earlier
// reads brought is handled, before the wait is given up. True once seen holds.
bool Brannok::seenAmongArrived(const std::function<bool()>& seen)
{
    const auto settled = [&](auto done) {
        while (!done()) {
            if (seen())
                return true;
            if (!isPortOpen() || closing_.load())
                throw ProbeException{CNC_SYS_ERR_PORT};
            if (receiveState_.load() != 1 || !link_->isReaderRunning())
                return false;
            driverSleep(std::chrono::milliseconds(1));
        }
        return true;
    };
    // The read under way at the last poll may have begun before it: the one after it has not.
    const std::uint64_t reads = link_->readsEmptied() + 2;
    if (!settled([&] { return link_->readsEmptied() >= reads; }))
        return seen();
    const std::uint64_t arrived = link_->bytesArrived();
    settled([&] { return bytesHandled_.load() >= arrived; });
    return seen();
}

void Brannok::setParam(const std::string& group, const std::string& key)
{
    const int row = table_.clearReceived(group, key);
    if (row < 0)
        throw ProbeException{CNC_SYS_ERR_WRITE_COEF};
    const std::string line = table_.setLine(row);
    if (line.empty())  // a text row has no set form
        throw ProbeException{CNC_SYS_ERR_WRITE_COEF};
    waitReply(row, line, CNC_SYS_ERR_WRITE_COEF);
}

void Brannok::getParam(const std::string& group, const std::string& key)
{
    const int row = table_.clearReceived(group, key);
    if (row < 0)
        throw ProbeException{CNC_SYS_ERR_READ_COEF};
    waitReply(row, table_.getLine(row), CNC_SYS_ERR_READ_COEF);
}

bool Brannok::setGroup(const std::string& group)
{
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (table_.row(i).group == group)
            setParam(group, table_.row(i).key);
    return true;
}

bool Brannok::getGroup(const std::string& group)
{
    for (std::size_t i = 0; i < table_.size(); ++i)
        if (table_.row(i).group == group)
            getParam(group, table_.row(i).key);
    return true;
}

void Brannok::applyResetRule()
{
    std::lock_guard<std::mutex> lock(dataMutex_);
    if (params_.FastToolChangeDown < 1 || params_.FastToolChangeFeed < 1 || params_.SlowToolChangeFeed < 1 ||
        params_.CutterAlignerAbsZ > -1)
        params_ = _CNCMachineParams();
}

void Brannok::readSequence()
{
    exchange_ = 1;
    log_->write("开始从下位机刷新数据\n");
    sendImmediate("!%");
    driverSleep(std::chrono::milliseconds(200));
    try {
        sendLine(kStatusSetup);
        sendLine(kRoomRequest);
        sendLine("{\"qr\":n}\n");
        driverSleep(std::chrono::milliseconds(50));
        for (const char* g : kReadGroupsBeforeFv)
            getGroup(g);
        getParam("", "fv");
        for (const char* g : kReadGroupsAfterFv)
            getGroup(g);
        getParam("", "ja");
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            runtime_.g54 = params_.g54;
            runtime_.currentTool = params_.LastCutterNo;
        }
        exchange_ = 0;
        {
            std::lock_guard<std::mutex> working(workingMutex_);
            std::lock_guard<std::mutex> lock(dataMutex_);
            if (runtime_.workingStatus == CNC_Initializing)
                runtime_.workingStatus = CNC_FREE_RUN;
        }
        log_->write("刷新数据完成\n");
    } catch (const ProbeException&) {
        log_->write("从下位机刷新数据出错\n");
        reportError(CNC_SYS_ERR_READ_COEF);
        exchange_ = -1;
    }
    applyResetRule();
}

void Brannok::writeSequence()
{
    exchange_ = 2;
    sendImmediate("!%");
    driverSleep(std::chrono::milliseconds(200));
    log_->write("开始向下位机写入数据\n");
    try {
        for (const char* g : kWriteGroups)
            setGroup(g);
        exchange_ = 0;
        log_->write("写入数据完成\n");
    } catch (const ProbeException&) {
        log_->write("向下位机写入数据出错\n");
        reportError(CNC_SYS_ERR_WRITE_COEF);
        exchange_ = -2;
    }
}

// Claims the exchange for one sequence; false while another runs.
bool Brannok::startExchange(int state)
{
    int current = exchange_.load();
    while (current != 1 && current != 2)
        if (exchange_.compare_exchange_weak(current, state))
            return true;
    return false;
}

bool Brannok::readMachineData(_CNCMachineParams* out)
{
    const int ws = workingState();
    if (ws != CNC_FREE_RUN && ws != CNC_Initializing)
        return false;
    if (!startExchange(1))
        return false;
    std::thread worker([this] { core::useOwnSignalStack(); readSequence(); });
    worker.join();
    if (exchange_.load() != 0)
        return false;
    std::lock_guard<std::mutex> lock(dataMutex_);
    runtime_.g54 = params_.g54;
    if (out)
        *out = params_;
    return true;
}

bool Brannok::writeMachineData(const _CNCMachineParams* params)
{
    if (!params || workingState() != CNC_FREE_RUN)
        return false;
    if (!startExchange(2))
        return false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        params_ = *params;
    }
    std::thread worker([this] { core::useOwnSignalStack(); writeSequence(); });
    worker.join();
    return exchange_.load() == 0;
}

bool Brannok::refreshMachineData()
{
    // Its read begins with "!%", which would drop what a job or a script has sent.
    const int ws = workingState();
    if ((ws != CNC_FREE_RUN && ws != CNC_Initializing) || machiningState() != 0 || scriptRunning_.load())
        return false;
    std::lock_guard<std::mutex> lock(refreshMutex_);
    if (refreshRunning_.load())
        return true;  // a read is already on its way
    if (refreshThread_.joinable())
        refreshThread_.join();
    if (!startExchange(1))
        return true;
    refreshRunning_ = true;
    refreshThread_ = std::thread([this] {
        core::useOwnSignalStack();
        readSequence();
        refreshRunning_ = false;
    });
    return true;
}

void Brannok::joinWorkers()
{
    std::lock_guard<std::mutex> lock(refreshMutex_);
    if (refreshThread_.joinable())
        refreshThread_.join();
}

bool Brannok::writeMachineId(const char id[32])
{
    if (!id)
        return false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        for (int w = 0; w < 8; ++w) {
            const auto* b = reinterpret_cast<const unsigned char*>(id) + 4 * w;
            idWords_[w] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                          std::uint32_t(b[3]) << 24;
        }
    }
    try {
        return setGroup("mid");
    } catch (const ProbeException&) {
        return false;
    }
}

bool Brannok::readMachineId(char id[32])
{
    if (!id)
        return false;
    try {
        getGroup("mid");
    } catch (const ProbeException&) {
        return false;
    }
    std::lock_guard<std::mutex> lock(dataMutex_);
    for (int w = 0; w < 8; ++w)
        for (int i = 0; i < 4; ++i)
            id[4 * w + i] = static_cast<char>((idWords_[w] >> (8 * i)) & 0xFF);
    return true;
}

}  // namespace ZyCNCLib
