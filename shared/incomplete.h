// The table of files being made, which a signal removes before the
// process ends. Each platform file includes this once and adds what its
// platform needs around it: how a creation is kept whole against a
// signal, and the handler itself.
//
// A slot goes free -> filling -> marked, then back to free when its file
// is complete, or to removing when a signal takes it. Every change is one
// atomic step, so the handler, which may run at any moment and on any
// thread, sees either a whole name or none, and a file is removed once.
// Only the thread that marked a slot clears it.
#pragma once

#include "platform.h"

#include <atomic>
#include <cstring>

namespace card {
namespace {

enum SlotState : int { slot_free, slot_filling, slot_marked, slot_removing };

struct IncompleteSlot {
    std::atomic<int> state{slot_free};
    // The open descriptor, -1 once closed; read only while the slot is
    // marked. Every member starts at zero, so that the table lies in
    // zeroed memory and only the slots used take pages.
    std::atomic<int> fd{0};
    std::atomic<bool> temporary{false};   // kept through its close
    std::atomic<bool> write_failed{false};  // kept through its close too
    char path[max_path] = {};
};

// Set up before the program starts, not by code that would touch every
// slot's page at start-up: only the slots used take memory.
constinit IncompleteSlot incomplete[incomplete_slots];
// One past the highest slot ever taken: the searches stop there, so that
// the one file a converter has open at a time costs a look at one slot,
// not at all of them. It only grows, and it grows before its slot is
// marked, so every marked slot lies below it.
constinit std::atomic<int> slots_reached{0};

// Raises slots_reached to at least `end`.
void reach_slot(int end)
{
    int seen = slots_reached.load();
    while (seen < end && !slots_reached.compare_exchange_weak(seen, end)) {
    }
}

int take_slot(const char* path, int fd, bool temporary)
{
    std::size_t length = std::strlen(path);
    if (length + 1 > max_path)
        return -1;
    for (int i = 0; i < incomplete_slots; ++i) {
        // A slot seen taken is passed by a plain load, not fought over:
        // with a thousand threads at work, most are.
        int expected = slot_free;
        if (incomplete[i].state.load(std::memory_order_relaxed) != slot_free ||
            !incomplete[i].state.compare_exchange_strong(expected, slot_filling))
            continue;
        reach_slot(i + 1);
        std::memcpy(incomplete[i].path, path, length + 1);
        incomplete[i].fd.store(fd);
        incomplete[i].temporary.store(temporary);
        incomplete[i].write_failed.store(false);
        incomplete[i].state.store(slot_marked);
        return i;
    }
    return -1;
}

void release_slot(int slot)
{
    if (slot < 0 || slot >= incomplete_slots)
        return;
    // A slot the handler has taken stays taken: the process is ending.
    int expected = slot_marked;
    incomplete[slot].state.compare_exchange_strong(expected, slot_free);
}

// The marked slot of an open descriptor, or -1.
int slot_of_descriptor(int fd)
{
    if (fd < 0)
        return -1;
    for (int i = 0, end = slots_reached.load(); i < end; ++i)
        if (incomplete[i].state.load() == slot_marked && incomplete[i].fd.load() == fd)
            return i;
    return -1;
}

// A write to `fd` failed: its file is not complete, even once closed.
void note_failed_write(int fd)
{
    if (int slot = slot_of_descriptor(fd); slot >= 0)
        incomplete[slot].write_failed.store(true);
}

// Whether a successful close completes the file of `slot`.
bool complete_when_closed(int slot)
{
    return !incomplete[slot].temporary.load() && !incomplete[slot].write_failed.load();
}

// The marked slot of a name, or -1.
int slot_of_path(const char* path)
{
    for (int i = 0, end = slots_reached.load(); i < end; ++i)
        if (incomplete[i].state.load() == slot_marked && std::strcmp(incomplete[i].path, path) == 0)
            return i;
    return -1;
}

// Takes every marked slot for removal and calls `remove` on it. Safe in a
// signal handler: atomic steps and the platform's removal call alone. A
// slot that another thread is filling is waited for (the thread goes on
// meanwhile; on this thread a slot is never being filled when the handler
// runs, see the platform files).
template <typename Remove>
void remove_incomplete_files(Remove remove)
{
    for (int i = 0, end = slots_reached.load(); i < end; ++i) {
        int state = incomplete[i].state.load();
        while (state == slot_filling)
            state = incomplete[i].state.load();
        if (state == slot_marked && incomplete[i].state.compare_exchange_strong(state, slot_removing))
            remove(incomplete[i]);
    }
}

}  // namespace
}  // namespace card
