// A fake of the neural engine's built-in program service for the client's
// tests: a second media-bus manager (the ring owner) on the far end of
// endpoint 0 with service access point 0 registered, and a pump thread that
// rings both doorbells and answers what the client sent. Its own reading of
// the service layout: offsets, not the firmware's records.
#pragma once
#include <array>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "camera/algorithms/neural_vision/vekt/vekt_client.h"
#include "framework/ipc/media_bus.h"
#include "framework/pools/task_pool.h"
#include "camera/tests/camera_rig.h"
#include "framework/tests/shared_alloc_host.h"
#include "ziv/thread.h"

namespace vekttest {

inline constexpr unsigned kRingBytes = 192 + 8192;
inline constexpr unsigned kNoInterrupt = 0xFFFFFFFFu;
inline constexpr uint32_t kDescProc0 = 8, kDescVersion = 49288, kContextAt = 49424;
inline constexpr uint32_t kIoBytes = 65536;

struct alignas(64) Ring {
    uint8_t bytes[kRingBytes];
};

struct Doorbell {
    volatile uint32_t word = 0;
    void deliver(CIOPRingBuffer* reader) {
        if (!word || !reader) return;
        word = 0;
        CIOPRingBuffer::NewMessageInterruptHandler(reader);
    }
};

inline uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void put64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }

struct Request {
    std::array<uint8_t, 68> message{};
    uint32_t length = 0;
    uint32_t count = 0;
    uint64_t address[8] = {};
    uint64_t size[8] = {};
    uint32_t item[8] = {};
    uint16_t cmd() const { return static_cast<uint16_t>(message[2] | message[3] << 8); }
    uint32_t program() const { return u32(&message[40]); }
    uint32_t tag() const { return u32(&message[44]); }
};

class Service {
public:
    // Policy: which programs it refuses, the version it writes, whether it
    // answers at all, whether calls complete, the output it writes.
    uint32_t refuse = 16;  // program 16 is outside the engine's table
    uint32_t version = 0x0501040D;
    bool answer = true;
    bool hold = false;  // keep the requests, answer them once cleared (late)
    bool completeCalls = true;
    uint8_t outputByte = 0xA5;
    uint64_t ioBytes = kIoBytes;  // each buffer the description names
    // Written over a call's output after the fill: the program and the output.
    std::function<void(uint32_t, uint8_t*)> write;

    Service() {
        engine = std::make_unique<CDMediaBusManager>("DMBusEngine", nullptr,
                                                     static_cast<int>(CTaskPool::BuildPriority(40)), 80, true, true);
        engine->Start();
        engine->IpcEndpointSet(0, reinterpret_cast<uintptr_t>(toEngine.bytes), kRingBytes,
                               reinterpret_cast<uintptr_t>(toCamera.bytes), kRingBytes,
                               reinterpret_cast<uintptr_t>(&bellToCamera.word), 1, kNoInterrupt, 0, 0);
        engine->RegSAP(0, 0, &onRequest, this);
        pumpThread = ZIV_thread_create("vektpump", &pumpMain, this, nullptr, 16384, 45);
    }
    ~Service() {
        stop = true;
        while (!stopped) ZIV_scheduler_pause(100);
        engine->IpcEndpointUnset(0);
        engine.reset();
    }
    // The client's end of the same rings.
    long connect(CVektClient& client) {
        camera = &client;
        return client.IpcEndpointSet(0, reinterpret_cast<uintptr_t>(toCamera.bytes), kRingBytes,
                                     reinterpret_cast<uintptr_t>(toEngine.bytes), kRingBytes,
                                     reinterpret_cast<uintptr_t>(&bellToEngine.word), 1, kNoInterrupt, 0, 0);
    }
    // An answer of the fake's own making: `length` bytes of `message`, no buffers.
    int sendRaw(const uint8_t* message, unsigned length) {
        return engine->SendBufMsg(0, 0, const_cast<uint8_t*>(message), length, 0, nullptr, nullptr, nullptr);
    }
    std::vector<Request> seen() {
        CSpinSection s;
        return log;
    }
    size_t count(uint16_t cmd) {
        size_t n = 0;
        for (const Request& r : seen()) n += r.cmd() == cmd;
        return n;
    }

private:
    static int onRequest(sCDMediaBusManagerRecvBufMsg* rec, unsigned, void* data, unsigned length, void* context) {
        auto* self = static_cast<Service*>(context);
        Request r;
        r.length = length > 68 ? 68 : length;
        if (data) std::memcpy(r.message.data(), data, r.length);
        r.count = rec->count;
        for (unsigned i = 0; i < 8; ++i)
            r.address[i] = rec->address[i], r.size[i] = rec->size[i], r.item[i] = rec->item[i];
        CSpinSection s;
        self->log.push_back(r);
        self->queue.push_back(r);
        return 0;
    }
    static void pumpMain(void* argument) {
        auto* self = static_cast<Service*>(argument);
        while (!self->stop) {
            self->bellToEngine.deliver(self->engine->IncomingRing(0));
            if (self->camera && self->camera->Manager())
                self->bellToCamera.deliver(self->camera->Manager()->IncomingRing(0));
            Request r;
            bool have = false;
            {
                CSpinSection s;
                if (!self->queue.empty() && !self->hold) {
                    r = self->queue.front();
                    self->queue.pop_front();
                    have = true;
                }
            }
            if (have) self->serve(r);
            ZIV_scheduler_pause(50);
        }
        self->stopped = true;
    }
    void serve(Request& r) {
        if (!answer) return;
        uint8_t* block = reinterpret_cast<uint8_t*>(r.address[0]);
        const uint32_t program = r.program();
        uint32_t status = program == refuse ? 1 : 0;
        uint16_t done = 0;
        switch (r.cmd()) {
            case 8:
                done = 4;
                if (!status) {
                    std::memset(block, 0, kContextAt);
                    put32(block, 1);               // one procedure
                    put32(block + kDescProc0, 2);  // two buffers: input, output
                    uint8_t* d = block + kDescProc0 + 8;
                    put32(d + 8, 0);
                    put64(d + 32, ioBytes);
                    put32(d + 48 + 8, 1);
                    put64(d + 48 + 32, ioBytes);
                    put32(block + kDescVersion, version);
                }
                break;
            case 9:
                done = 5;
                if (!status) put32(block + kContextAt, 0x100 + program), put32(block + kContextAt + 4, 0x200 + program);
                break;
            case 10: done = 6; break;
            case 11:
                if (!completeCalls) return;
                done = 7;
                if (!status && r.count > 2) std::memset(reinterpret_cast<void*>(r.address[2]), outputByte, ioBytes);
                if (!status && r.count > 2 && write) write(program, reinterpret_cast<uint8_t*>(r.address[2]));
                break;
            default: return;
        }
        r.message[2] = static_cast<uint8_t>(done);
        r.message[3] = 0;
        put32(&r.message[12], status);
        void* addresses[8];
        unsigned long sizes[8];
        unsigned items[8];
        for (unsigned i = 0; i < 8; ++i)
            addresses[i] = reinterpret_cast<void*>(r.address[i]), sizes[i] = r.size[i], items[i] = r.item[i];
        engine->SendBufMsg(0, 0, r.message.data(), r.cmd() == 7 ? 64 : 48, r.count, addresses, sizes, items);
    }

    Ring toEngine, toCamera;
    Doorbell bellToEngine, bellToCamera;
    std::unique_ptr<CDMediaBusManager> engine;
    CVektClient* camera = nullptr;
    std::vector<Request> log;
    std::deque<Request> queue;
    volatile bool stop = false, stopped = false;
    _ziv_thread* pumpThread = nullptr;
};

// One client and one fake service inside the camera's rig; `connected`:
// endpoint 0 set before the body.
template <typename Body>
void withClient(Body body, bool connected, uint64_t us = 3000000) {
    camtest::Camera cam;
    cam.run(
        [&] {
            fwtest::SharedMemoryHost shared;
            auto service = std::make_unique<Service>();
            auto* client = new CVektClient("VektClient", nullptr, static_cast<int>(CTaskPool::BuildPriority(50)));
            if (connected) ASSERT_EQ(service->connect(*client), 0);
            body(*client, *service);
            delete client;
            service.reset();
        },
        us);
    // A failed body's log, to read what the firmware said.
    if (::testing::Test::HasFailure()) fprintf(stderr, "%s", fwtest::gPrinted.c_str());
}

}  // namespace vekttest
