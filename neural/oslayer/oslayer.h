// The engine side's operating-system layer: fixed tables of recursive
// mutexes, counting semaphores and message queues addressed by small ids,
// and the layer's non-stopping check. Brought up by the controller.
#pragma once
#include <stddef.h>
#include <stdint.h>

inline constexpr uint32_t MAXSEMANBR = 64;
inline constexpr uint32_t MAXMSGQNBR = 64;
inline constexpr uint64_t mutexId_Invalid = ~uint64_t{0};
inline constexpr uint32_t semaId_Invalid = ~0u;

void eispRuzInit();
void eispRuzDeInit();

void mutexInit();
void mutexDeInit();
uint64_t mutexCreate();
int mutexTake(uint64_t id);
int mutexGive(uint64_t id);
void mutexDelete(uint64_t id);

void semaInit();
void semaDeInit();
uint32_t semaCreate(uint64_t count);
int semaGive(uint32_t id);
int semaTake(uint32_t id, bool wait);
void semaDelete(uint32_t id);

void msgQInit();
void msgQDeInit();
int msgQCreate(uint32_t width, uint32_t depth);
int msgQSend(int id, const void* message, uint32_t size);
int msgQRecv(int id, void* buffer, uint32_t& size);
void msgQDelete(int id);

void memObjectInit();
void memObjectDeInit();

// Prints "<file>/<line> assertion failed: <condition>" when the condition
// is false; nothing stops.
bool check_abort(bool condition, const char* file, int line, const char* text);
#define OVK_CHECK(cond) check_abort((cond), __FILE_NAME__, __LINE__, #cond)
