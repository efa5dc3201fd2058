#include "neural/programs/program_checker.h"

#include <string.h>

#include "framework/boot/handshake.h"
#include "framework/boot/host_protocol.h"
#include "framework/log/logger.h"
#include "framework/mmu/mmu.h"
#include "neural/drivers/td_drv.h"

#define VPREFIX "\x1b[31m[VERIFICATION]\x1b[39m "
#define VERR(...) RUZ_ERR(__FILE_NAME__, VPREFIX __VA_ARGS__)
#define PERR(...) RUZ_ERR(__FILE_NAME__, __VA_ARGS__)

namespace {

using ull = unsigned long long;
using ll = long long;

bool hasBuffer(const sCTrevBufferDescriptor& d) { return d.buffer != 0 && d.size != 0; }
bool usable(const sCTrevBufferDescriptor& d) { return d.valid && hasBuffer(d) && verifyWindow(d.buffer, d.size); }

}  // namespace

bool verifyWindow(uint64_t buffer, uint64_t size) { return RuzInSharedRegion(buffer, size); }

const uint8_t* sectionBytes(const sCTrevBufferDescriptor& d) {
    return d.buffer ? reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(d.buffer)) : nullptr;
}

// Every section the firmware reads or hands to the engine lies inside the
// host-shared window; an unused (all-zero) descriptor passes.
bool verifyProgramSection(const sCTrevCmdProgramLoad* load) {
    if (!load) return false;
    const sCTrevBufferDescriptor* s[] = {&load->genericSection,   &load->kernelSection,    &load->tdSection,
                                         &load->operationSection, &load->procedureSection, &load->kernelPropSection,
                                         &load->tdPropSection};
    bool ok = true;
    for (const auto* d : s)
        if ((d->buffer || d->size) && !verifyWindow(d->buffer, d->size)) ok = false;
    if (ok) return true;
    const unsigned limit = static_cast<unsigned>(sys_shared_base + sys_shared_size);  // the host's region
    PERR("genericSection.buffer=0x%llx,    genericSection.size=%lld,    maxAddr=0x%x\n", ull(s[0]->buffer),
         ll(s[0]->size), limit);
    PERR("kernelSection.buffer=0x%llx,     kernelSection.size=%lld,     maxAddr=0x%x\n", ull(s[1]->buffer),
         ll(s[1]->size), limit);
    PERR("tdSection.buffer=0x%llx,         tdSection.size=%lld,         maxAddr=0x%x\n", ull(s[2]->buffer),
         ll(s[2]->size), limit);
    PERR("operationSection.buffer=0x%llx,  operationSection.size=%lld,  maxAddr=0x%x\n", ull(s[3]->buffer),
         ll(s[3]->size), limit);
    PERR("procedureSection.buffer=0x%llx,  procedureSection.size=%lld,  maxAddr=0x%x\n", ull(s[4]->buffer),
         ll(s[4]->size), limit);
    PERR("kernelPropSection.buffer=0x%llx, kernelPropSection.size=%lld, maxAddr=0x%x\n", ull(s[5]->buffer),
         ll(s[5]->size), limit);
    PERR("tdPropSection.buffer=0x%llx,     tdPropSection.size=%lld,     maxAddr=0x%x\n", ull(s[6]->buffer),
         ll(s[6]->size), limit);
    PERR("buffer address out of boundary, load_program failed");
    return false;
}

bool verifyGenericSection(const sCTrevCmdProgramGenericSection* g, uint64_t size) {
    if (!g) return false;
    if (size < kGenericHeaderBytes) {
        VERR("Generic section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
             static_cast<unsigned long>(kGenericHeaderBytes));
        return false;
    }
    if (g->maxVektUsed != 1) {
        VERR("maxVektUsed %d :: Kusk maxVektUsed should be %d!", int(g->maxVektUsed), 1);
        return false;
    }
    if (g->nbrOfNe > kKuskMaxNe) {
        VERR("Generic VEKT[%d] nbrOfNe %d exceeds Kusk max NE %d!", 0, int(g->nbrOfNe), int(kKuskMaxNe));
        return false;
    }
    const uint32_t n = g->totalBufferNbr;
    if (n == 0 || n > ECTrevProgramMaxBuf) {
        VERR("totalBufferNbr %d :: range should 0 < # < ECTrevProgramMaxBuf (%d)!", int(n), int(ECTrevProgramMaxBuf));
        return false;
    }
    const uint64_t needed = kGenericHeaderBytes + uint64_t{48} * n;
    if (size < needed) {
        VERR("Generic section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
             static_cast<unsigned long>(needed));
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        if (!g->buffers[i].valid) {
            VERR("Generic section buffer[%d] is not valid!", int(i));
            return false;
        }
        if (g->buffers[i].type >= 6) {
            VERR("Generic section buffer[%d] is wrong type %d!", int(i), int(g->buffers[i].type));
            return false;
        }
    }
    return true;
}

bool verifyOperationSection(const sCTrevCmdProgramOperationSectionListHeader* h, uint64_t size) {
    if (!h) return false;
    const uint64_t tot = size >= kOperationListHeaderBytes ? h->tot : 0;
    const uint64_t needed = kOperationListHeaderBytes + uint64_t{272} * (tot ? tot : 1);
    // Even an empty list is run as one operation, so one entry must be there.
    if (size < needed) {
        VERR("Operation section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
             static_cast<unsigned long>(needed));
        return false;
    }
    if (tot > maxOperationPerProgram) {
        VERR("Operation number %d exceeds MAX Operation number (%d)!", int(tot), int(maxOperationPerProgram));
        return false;
    }
    for (uint32_t i = 0; i < (tot ? tot : 1); ++i) {
        const auto& op = h->ops[i];
        if (op.opType >= 4) {
            VERR("Operation[%d] wrong opType %d!", int(i), int(op.opType));
            return false;
        }
        if (op.opType != 0) continue;
        const auto& v = op.data.vektOp;
        if (v.nbrOfNe > kKuskMaxNe) {
            VERR("Operation[%d] nbrOfNe %d exceeds Kusk max NE %d!", int(i), int(v.nbrOfNe), int(kKuskMaxNe));
            return false;
        }
        if (v.nbrOfLocalbarSetup > kKuskBarSlots) {
            VERR("Operation[%d] nbrOfLocalbarSetup %d exceeds EObskProgramBarMaxIndex %d!", int(i),
                 int(v.nbrOfLocalbarSetup), int(kKuskBarSlots));
            return false;
        }
        for (uint32_t j = 0; j < v.nbrOfLocalbarSetup; ++j)
            if (v.bar[j].barIndex >= kKuskBarSlots) {
                VERR("Operation[%d] bar[%d] index %d exceeds Kusk bar slots %d!", int(i), int(j),
                     int(v.bar[j].barIndex), int(kKuskBarSlots));
                return false;
            }
        const uint32_t count = uint32_t{v.tdEnd} - uint32_t{v.tdStart} + 1u;
        if (count >= 0x10000u) {
            VERR("Number of TDs (%d) in one operation exceeds TQ's limit (%d)\n", int(count), int(kTqLimit));
            return false;
        }
    }
    return true;
}

namespace {

// Ascending, non-overlapping (offset, len) lists that end inside their
// section; the list itself must fit the section too.
template <typename Entry>
bool verifyRanges(const Entry* entries, uint64_t tot, uint64_t headerBytes, uint64_t size, const char* what) {
    const uint64_t needed = headerBytes + sizeof(Entry) * tot;
    if (size < needed) {
        VERR("%s section (%lu) is smaller than actual (%lu)!", what, static_cast<unsigned long>(size),
             static_cast<unsigned long>(needed));
        return false;
    }
    for (uint64_t i = 0; i < tot; ++i) {
        const uint64_t off = entries[i].offset, len = entries[i].len;
        if (i > 0) {
            const uint64_t pOff = entries[i - 1].offset, pLen = entries[i - 1].len;
            if (off < pOff + pLen || pOff + pLen < pOff) {
                VERR("%s[%d] offset 0x%llx is overlapped with the previous offset 0x%llx len %lld!", what, int(i),
                     ull(off), ull(pOff), ll(pLen));
                return false;
            }
        }
        if (off > size || len > size - off) {
            VERR("%s[%d] exceeds limit (offset, len) (0x%llx, %lld) section size %lu!", what, int(i), ull(off), ll(len),
                 static_cast<unsigned long>(size));
            return false;
        }
    }
    return true;
}

}  // namespace

bool verifyProcedureSection(const sCTrevCmdProgramProcedureSectionListHeader* h, uint64_t size) {
    if (!h || size < kProcedureListHeaderBytes) {
        VERR("Procedure section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
             static_cast<unsigned long>(kProcedureListHeaderBytes));
        return false;
    }
    if (h->tot > maxProcPerProgram) {
        VERR("Procedure number %d exceeds MAX procedure number (%d)!", int(h->tot), int(maxProcPerProgram));
        return false;
    }
    if (!verifyRanges(h->proc, h->tot, kProcedureListHeaderBytes, size, "Procedure")) return false;
    // The parse reads each record's type and, by type, its operation index.
    const auto* base = reinterpret_cast<const uint8_t*>(h);
    for (uint32_t i = 0; i < h->tot; ++i) {
        const uint64_t off = h->proc[i].offset, len = h->proc[i].len;
        uint32_t type = 0;
        if (len < 8) {
            VERR("Procedure[%d] len %lld is too short for its record!", int(i), ll(len));
            return false;
        }
        memcpy(&type, base + off + 4, 4);
        if (type == eCTrevCmdProgramProcedureContentType_0) {
            uint64_t action = 0;
            if (len < kProcType0ActionOffset + 8) {
                VERR("Procedure[%d] len %lld is too short for its record!", int(i), ll(len));
                return false;
            }
            memcpy(&action, base + off + kProcType0ActionOffset, 8);
            if (action > len || len - action < 4 + kProcActionOperationIndex + 4) {
                VERR("Procedure[%d] action offset 0x%llx exceeds the record (len %lld)!", int(i), ull(action), ll(len));
                return false;
            }
        } else if (type != eCTrevCmdProgramProcedureContentType_2) {
            VERR("Procedure[%d] wrong type %d!", int(i), int(type));
            return false;
        }
    }
    return true;
}

bool verifyKernelPropSection(const sCTrevCmdProgramKernelSectionListHeader* h, uint64_t size) {
    if (!h || size < kKernelPropListHeaderBytes) {
        VERR("KernelProp section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(size),
             static_cast<unsigned long>(kKernelPropListHeaderBytes));
        return false;
    }
    return verifyRanges(h->prop, h->tot, kKernelPropListHeaderBytes, size, "KernelProp");
}

bool verifyTdSection(const sCTrevCmdProgramTDSectionListHeader* p, uint64_t tdPropSize, const uint8_t* tdBase,
                     uint64_t tdSectionSize) {
    if (!p || !tdBase || tdPropSize < kTdPropListHeaderBytes) {
        VERR("TdProp section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(tdPropSize),
             static_cast<unsigned long>(kTdPropListHeaderBytes));
        return false;
    }
    const uint64_t needed = kTdPropListHeaderBytes + uint64_t{48} * p->tot;
    if (tdPropSize < needed) {
        VERR("TdProp section (%lu) is smaller than actual (%lu)!", static_cast<unsigned long>(tdPropSize),
             static_cast<unsigned long>(needed));
        return false;
    }
    for (uint32_t i = 0; i < p->tot; ++i) {
        const uint64_t off = p->prop[i].offset, len = p->prop[i].len;
        if (i > 0 && off < uint64_t{p->prop[i - 1].offset} + p->prop[i - 1].len) {
            VERR("TD[%d] offset 0x%x is overlapped with the previous offset 0x%x len %d!", int(i), unsigned(off),
                 unsigned(p->prop[i - 1].offset), int(p->prop[i - 1].len));
            return false;
        }
        if (off + len > tdSectionSize) {
            VERR("TD[%d] exceeds limit (offset, len) (0x%x, %d) section size %lu!", int(i), unsigned(off), int(len),
                 static_cast<unsigned long>(tdSectionSize));
            return false;
        }
        // The TDE bit lies in the header: only readable when 28 bytes are there.
        const bool tde = len >= 28 ? tdTde(tdBase + off) : false;
        if (len < (tde ? kTdHdrBytesTde : kTdHdrBytes))
            VERR("TD[%d] len %d is smaller than vekt_TD_HEADER_t (TDE %d)!", int(i), int(len), int(tde));
    }
    return true;
}

bool verifyTDs(const sCTrevCmdProgramTDSectionListHeader* p, const uint8_t* tdBase, uint64_t tdSectionSize,
               const sCTrevCmdProgramOperationSectionListHeader* ops) {
    if (!p || !tdBase || !ops) return false;
    const uint32_t tot = p->tot;
    const uint32_t opCount = ops->tot ? ops->tot : 1;
    for (uint32_t i = 0; i < opCount; ++i) {
        const auto& op = ops->ops[i];
        if (op.opType != 0) continue;
        const uint32_t start = op.data.vektOp.tdStart, end = op.data.vektOp.tdEnd;
        // A one-operation program runs all of its TDs, whatever it names.
        const uint32_t s = opCount == 1 ? 0 : start, e = opCount == 1 ? (tot ? tot - 1 : 0) : end;
        if (s > e || s >= tot || e >= tot) {
            VERR("TD index wrong : OP[%d] start:end (%d:%d) TD total %d", int(i), int(start), int(end), int(tot));
            return false;
        }
        for (uint32_t j = 0; j <= e - s; ++j) {
            const uint32_t t = s + j;
            const auto& prop = p->prop[t];
            // These TDs are parsed and rewritten: their whole header must be there.
            const bool tde = prop.len >= 28 && tdTde(tdBase + prop.offset);
            const uint32_t hdr = tde ? kTdHdrBytesTde : kTdHdrBytes;
            if (prop.len < hdr || uint64_t{prop.offset} + hdr > tdSectionSize) {
                VERR("TD[%d] len %d is smaller than vekt_TD_HEADER_t (TDE %d)!", int(t), int(prop.len), int(tde));
                return false;
            }
            const uint8_t* td = tdBase + prop.offset;
            // The parse that follows writes every block: each must fit the TD
            // and the register image.
            if (const eTdParseResult r = vekt_td::CheckTD(td, prop.len); r != eTdParseOk) {
                VERR("TD[%d] len %d: register block %s!", int(t), int(prop.len),
                     r == eTdParseRegOverrun ? "runs past the register image" : "runs past the TD");
                return false;
            }
            const uint32_t headerId = tdTaskId(td);
            if (headerId != prop.taskId || headerId != j) {
                VERR("TD[%d] (headerTID:TdPropTID:index)=(%d:%d:%d)", int(t), int(headerId), int(prop.taskId), int(j));
                return false;
            }
            if (j == 0) continue;
            const uint8_t* prev = tdBase + p->prop[t - 1].offset;
            if (prop.len != 4 * tdNextSize(prev) + 4) {
                VERR("TD[%d] len(%d) != prev Hdr1.f.NextSize(%d)", int(t), int(prop.len), int(tdNextSize(prev)));
                return false;
            }
            if (prop.offset != tdNextPointer(prev)) {
                VERR("TD[%d] offset(0x%x) != prev Hdr7.f.NextPointer(0x%x)", int(t), unsigned(prop.offset),
                     unsigned(tdNextPointer(prev)));
                return false;
            }
        }
    }
    return true;
}

bool checkBarEachVektOp(const sCTrevCmdProgramVektOp* op, const sCTrevCmdProgramGenericSection* generic,
                        const sCTrevBufferDescriptor* td, const sCTrevBufferDescriptor* kernel) {
    if (!op || !generic || !td) return false;
    const uint32_t n = op->nbrOfLocalbarSetup;
    if (n > kKuskBarSlots) {
        VERR("Operation BAR setup number %d is exceed MAX_BAR_SLOTS %d!", int(n), int(kKuskBarSlots));
        return false;
    }
    for (uint32_t j = 0; j < n; ++j) {
        const auto& bar = op->bar[j];
        if (bar.barIndex > 31) {
            VERR("BAR[%d] index %d should <= %d!", int(j), int(bar.barIndex), int(kKuskBarSlots));
            return false;
        }
        const uint32_t b = bar.bufferIndex;
        int matches = 0;
        if (kernel && kernel->bufferIndex == b) ++matches;
        if (td->bufferIndex == b) ++matches;
        for (uint32_t k = 0; k < generic->totalBufferNbr; ++k) {
            if (!generic->buffers[k].valid) return false;
            if (generic->buffers[k].bufferIndex == b) ++matches;
        }
        if (matches == 1) continue;
        if (matches > 1) VERR("BAR[%d] bufferIndex %d is matched with buffers more than one!", int(j), int(b));
        else VERR("BAR[%d] bufferIndex %d is NOT matched with any buffer!", int(j), int(b));
        for (uint32_t k = 0; k < n; ++k)
            VERR("BAR[%d] barIndex %d : bufferIndex %d", int(k), int(op->bar[k].barIndex), int(op->bar[k].bufferIndex));
        for (uint32_t k = 0; k < generic->totalBufferNbr; ++k)
            VERR("Generic : [%d] bufferIndex %d", int(k), int(generic->buffers[k].bufferIndex));
        VERR("TD : bufferIndex %d", int(td->bufferIndex));
        if (kernel) VERR("Kernel : bufferIndex %d", int(kernel->bufferIndex));
        return false;
    }
    return true;
}

bool verifyBAR(const sCTrevCmdProgramLoad* load) {
    if (!load || !usable(load->operationSection) || !usable(load->genericSection) || !usable(load->tdSection))
        return false;
    const auto* generic = reinterpret_cast<const sCTrevCmdProgramGenericSection*>(sectionBytes(load->genericSection));
    const auto* ops =
        reinterpret_cast<const sCTrevCmdProgramOperationSectionListHeader*>(sectionBytes(load->operationSection));
    if (generic->totalBufferNbr == 0) return false;
    const sCTrevBufferDescriptor* kernel = load->kernelSection.valid ? &load->kernelSection : nullptr;
    if (kernel && kernel->size == 0) return false;
    const uint32_t opCount = ops->tot ? ops->tot : 1;
    for (uint32_t i = 0; i < opCount; ++i) {
        if (ops->ops[i].opType != 0) continue;
        if (!checkBarEachVektOp(&ops->ops[i].data.vektOp, generic, &load->tdSection, kernel)) {
            VERR("Operation[%d] BAR setup is wrong!", int(i));
            return false;
        }
    }
    return true;
}

namespace {

// The load rewrites its TDs in place (chaining them into one network), so
// the TD section may share no byte with a section read after that.
bool tdSectionApart(const sCTrevCmdProgramLoad* load) {
    const auto& td = load->tdSection;
    const sCTrevBufferDescriptor* s[] = {&load->genericSection, &load->operationSection, &load->procedureSection,
                                         &load->kernelPropSection, &load->tdPropSection};
    const char* names[] = {"generic", "operation", "procedure", "kernelProp", "tdProp"};
    for (size_t k = 0; k < sizeof s / sizeof s[0]; ++k) {
        const auto& d = *s[k];
        if (!hasBuffer(d) || d.buffer >= td.buffer + td.size || td.buffer >= d.buffer + d.size) continue;
        VERR("TD section (0x%llx, %lld) overlaps the %s section (0x%llx, %lld)!", ull(td.buffer), ll(td.size), names[k],
             ull(d.buffer), ll(d.size));
        return false;
    }
    return true;
}

}  // namespace

bool verifyProgram(const sCTrevCmdProgramLoad* load) {
    if (!load) return false;
    // The sections this check reads must lie in the window before any read.
    if (!verifyProgramSection(load)) return false;
    const auto fail = [](const char* line) {
        PERR("%s", line);
        return false;
    };
    if (!usable(load->genericSection)) return fail("[No] Generic Section");
    if (!usable(load->tdSection)) return fail("[No] TD Section");
    if (!usable(load->tdPropSection)) return fail("[No] TD Prop Section");
    if (!usable(load->operationSection)) return fail("[No] Operation Section");
    if (!usable(load->procedureSection)) return fail("[No] Procedure Section");
    if (!tdSectionApart(load)) return fail("[X] tdSectionApart");
    const auto* generic = reinterpret_cast<const sCTrevCmdProgramGenericSection*>(sectionBytes(load->genericSection));
    if (!verifyGenericSection(generic, load->genericSection.size)) return fail("[X] verifyGenericSection");
    const auto* ops =
        reinterpret_cast<const sCTrevCmdProgramOperationSectionListHeader*>(sectionBytes(load->operationSection));
    if (!verifyOperationSection(ops, load->operationSection.size)) return fail("[X] verifyOperationSection");
    const auto* procs =
        reinterpret_cast<const sCTrevCmdProgramProcedureSectionListHeader*>(sectionBytes(load->procedureSection));
    if (!verifyProcedureSection(procs, load->procedureSection.size)) return fail("[X] verifyProcedureSection");
    if (load->kernelPropSection.valid) {
        if (!hasBuffer(load->kernelPropSection)) return fail("[X] kernelPropSection is valid but no buffer!");
        const auto* kp =
            reinterpret_cast<const sCTrevCmdProgramKernelSectionListHeader*>(sectionBytes(load->kernelPropSection));
        if (!verifyKernelPropSection(kp, load->kernelPropSection.size)) return fail("[X] verifyKernelPropSection");
    }
    if (load->kernelSection.valid && !hasBuffer(load->kernelSection))
        return fail("[X] kernelSection is valid but no buffer!");
    const auto* tdProp =
        reinterpret_cast<const sCTrevCmdProgramTDSectionListHeader*>(sectionBytes(load->tdPropSection));
    const uint8_t* tdBase = sectionBytes(load->tdSection);
    if (!verifyTdSection(tdProp, load->tdPropSection.size, tdBase, load->tdSection.size))
        return fail("[X] verifyTdPropSection");
    if (!verifyTDs(tdProp, tdBase, load->tdSection.size, ops)) return fail("[X] verifyTDs");
    if (!verifyBAR(load)) return fail("[X] verifyBAR");
    return true;
}

bool verifyProcedure(const sCTrevCmdProgramLoad* load, const sCTrevCmdProcedureCall* call) {
    if (!load || !call) return false;
    const uint32_t n = call->nbrOfBuffers;
    if (n < 1 || n > kMaxCallBuffers) {
        VERR("sCTrevCmdProcedureCall nbfOfbuffers %d (range 1 <= # <= 64)!", int(n));
        return false;
    }
    if (!usable(load->genericSection)) return false;
    const auto* generic = reinterpret_cast<const sCTrevCmdProgramGenericSection*>(sectionBytes(load->genericSection));
    const uint32_t total = generic->totalBufferNbr;
    if (total == 0 || kGenericHeaderBytes + uint64_t{48} * total > load->genericSection.size) return false;
    const bool kernelValid = load->kernelSection.valid;
    auto dump = [&] {
        for (uint32_t k = 0; k < n; ++k)
            VERR("sCTrevCmdProcedureCall [%d] : bufferIndex %d", int(k), int(call->buffers[k].bufferIndex));
        for (uint32_t k = 0; k < total; ++k)
            VERR("Generic : [%d] bufferIndex %d", int(k), int(generic->buffers[k].bufferIndex));
        VERR("TD : bufferIndex %d", int(load->tdSection.bufferIndex));
        if (kernelValid) VERR("Kernel : bufferIndex %d", int(load->kernelSection.bufferIndex));
    };
    for (uint32_t i = 0; i < n; ++i) {
        const auto& buf = call->buffers[i];
        const uint32_t b = buf.bufferIndex;
        if (!buf.valid || buf.size == 0) {
            VERR("sCTrevCmdProcedureCall buffer[%d] is not valid!", int(i));
            return false;
        }
        if (kernelValid && b == load->kernelSection.bufferIndex) {
            VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d] SHOULD not match with Kernel!", int(i), int(b));
            dump();
            return false;
        }
        if (b == load->tdSection.bufferIndex) {
            VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d] SHOULD not match with TD!", int(i), int(b));
            dump();
            return false;
        }
        int carrier = -1;
        for (uint32_t k = 0; k < total; ++k) {
            if (generic->buffers[k].bufferIndex != b) continue;
            if (carrier >= 0) {
                VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d] is matched more than one!", int(i), int(b));
                dump();
                return false;
            }
            carrier = static_cast<int>(k);
            const auto& g = generic->buffers[k];
            if (!g.valid || g.size == 0) {
                VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d]=>Generic:buffer[%d]. But not valid!", int(i), int(b),
                     carrier);
                return false;
            }
            if (buf.size < g.size) {
                VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d](%lld)=>Generic:buffer[%d](%lld). But wrong size!",
                     int(i), int(b), ll(buf.size), carrier, ll(g.size));
                return false;
            }
        }
        if (carrier < 0) {
            VERR("sCTrevCmdProcedureCall buffer[%d]:index[%d] is not matched with any of buffers!", int(i), int(b));
            dump();
            return false;
        }
    }
    return true;
}
