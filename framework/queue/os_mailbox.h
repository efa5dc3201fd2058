// Mailbox of message pointers with acknowledgement (the mailboxes of
// CMailboxPool). A message record's first 64-bit word belongs to the
// mailbox: the sender's acknowledgement semaphore, or a value it gives.
// Results are 0 or a kernel status; null arguments give 0x80000001.
#pragma once
#include <stdint.h>

#include "ziv/queue.h"
#include "ziv/semaphore.h"
#include "ziv/status.h"

struct OSMAILBOX {
    _ziv_queue queue;
    _ziv_semaphore* notify;  // signalled on each message, optional
};

ziv_status_t os_mailbox_queue_init(OSMAILBOX* mbox, uint32_t depth);
ziv_status_t os_mailbox_defsema(OSMAILBOX* mbox, _ziv_semaphore* semaphore);
ziv_status_t os_mailbox_queue_send(OSMAILBOX* mbox, void* message, uint64_t value);
ziv_status_t os_mailbox_queue_sendw(OSMAILBOX* mbox, void* message, _ziv_semaphore* ack);
ziv_status_t os_mailbox_queue_sendt(OSMAILBOX* mbox, void* message, int64_t microseconds, _ziv_semaphore* ack);
ziv_status_t os_mailbox_queue_receivew(OSMAILBOX* mbox, void** message);
ziv_status_t os_mailbox_ack(void* message);
ziv_status_t os_mailbox_queue_destroy(OSMAILBOX* mbox);
