/*
 * Keeps a camera's bootstrap registers as one flat little-endian byte array and answers memory
 * read and write commands against it. The map must be filled by u3v_registers_init before
 * u3v_handle_command sees it, since reads copy straight from the array. A command passes header
 * checks, then a length check for its type, then range checks, and finishAck completes the reply.
 * The register map is the sole state kept between commands, and a successful write changes it for
 * later reads.
 */
#include "u3v-registers.h"

#include <string.h>

/* Storing byte by byte makes the layout independent of host byte order and alignment: put32 of
   0x43563355 yields 55 33 56 43. */
static void put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static void put32(uint8_t* p, uint32_t v) { put16(p, (uint16_t)v); put16(p + 2, (uint16_t)(v >> 16)); }
static void put64(uint8_t* p, uint64_t v) { put32(p, (uint32_t)v); put32(p + 4, (uint32_t)(v >> 32)); }
static uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
static uint32_t get32(const uint8_t* p) { return get16(p) | ((uint32_t)get16(p + 2) << 16); }
static uint64_t get64(const uint8_t* p) { return get32(p) | ((uint64_t)get32(p + 4) << 32); }

/* A NULL text leaves the field all zero. Text of 64 bytes or more fills it without a terminating
   NUL, so a reader must add its own. */
static void putString(struct u3v_registers* regs, unsigned address, const char* text)
{
    size_t n = text ? strlen(text) : 0;
    if (n > U3V_STRING_SIZE)
        n = U3V_STRING_SIZE;
    memset(regs->bytes + address, 0, U3V_STRING_SIZE);
    if (n)
        memcpy(regs->bytes + address, text, n);
}

void u3v_registers_init(struct u3v_registers* regs, const struct u3v_identity* id)
{
    memset(regs, 0, sizeof *regs);
    put32(regs->bytes + U3V_REG_GENCP_VERSION, 0x00010000);
    putString(regs, U3V_REG_MANUFACTURER, id->manufacturer);
    putString(regs, U3V_REG_MODEL, id->model);
    putString(regs, U3V_REG_FAMILY, id->family);
    putString(regs, U3V_REG_VERSION, id->version);
    putString(regs, U3V_REG_MANUFACTURER_INFO, "USB gadget test camera");
    putString(regs, U3V_REG_SERIAL, id->serial);
    putString(regs, U3V_REG_USER_NAME, id->userName);
    /* Capability: user-defined name (bit 0), family name (bit 8). */
    put64(regs->bytes + U3V_REG_CAPABILITY, (1u << 0) | (1u << 8));
    put32(regs->bytes + U3V_REG_MAX_RESPONSE_MS, id->maxResponseMs);
    /* This register holds the map's address, 0x0400, so a host can follow it to the entries below. */
    put64(regs->bytes + U3V_REG_TECH_MAP_ADDRESS, U3V_TECH_MAP);
    /* Technology map: USB3 Vision version 1.0, largest command and acknowledge. */
    put32(regs->bytes + U3V_TECH_MAP + 0x00, 0x00010000);
    put32(regs->bytes + U3V_TECH_MAP + 0x14, U3V_MAX_TRANSFER);
    put32(regs->bytes + U3V_TECH_MAP + 0x18, U3V_MAX_TRANSFER);
}

/* True when [address, address + count) lies inside [begin, end). */
static int inRange(uint64_t address, uint64_t count, uint64_t begin, uint64_t end)
{
    /* Comparing count with end - address avoids the wrap that address + count could suffer near
       the top of 64 bits. With end 0x0440 and address 0x0430, a count of 16 passes and 17 fails. */
    return address >= begin && address <= end && count <= end - address;
}

/* Fills in just the header, so the caller must place the payload bytes after it; returns the full
   reply length. */
static size_t finishAck(uint8_t* ack, uint16_t status, uint16_t command, uint16_t payload, uint16_t requestId)
{
    put32(ack, U3V_PREFIX);
    put16(ack + 4, status);
    put16(ack + 6, command);
    put16(ack + 8, payload);
    put16(ack + 10, requestId);
    return U3V_HEADER_SIZE + (size_t)payload;
}

size_t u3v_handle_command(struct u3v_registers* regs, const uint8_t* in, size_t nIn,
                          uint8_t* ack, size_t cap)
{
    /* The extra 4 bytes reserve room for the write acknowledge's payload, which is stored later
       without another capacity check. */
    if (nIn < U3V_HEADER_SIZE || cap < U3V_HEADER_SIZE + 4 || get32(in) != U3V_PREFIX)
        return 0;
    const uint16_t flags = get16(in + 4);
    const uint16_t command = get16(in + 6);
    const uint16_t length = get16(in + 8);
    const uint16_t requestId = get16(in + 10);
    if (length > nIn - U3V_HEADER_SIZE || !(flags & U3V_FLAG_ACK_REQUESTED))
        return 0;
    const uint8_t* payload = in + U3V_HEADER_SIZE;

    if (command == U3V_READMEM_CMD) {
        if (length != 12)
            return finishAck(ack, U3V_STATUS_INVALID_PARAMETER, U3V_READMEM_ACK, 0, requestId);
        const uint64_t address = get64(payload);
        const uint16_t count = get16(payload + 10);
        /* With a 1024-byte ack buffer, the largest readable count is 1012. */
        if (count > cap - U3V_HEADER_SIZE)
            return finishAck(ack, U3V_STATUS_INVALID_PARAMETER, U3V_READMEM_ACK, 0, requestId);
        if (!inRange(address, count, 0, U3V_MAP_SIZE))
            return finishAck(ack, U3V_STATUS_INVALID_ADDRESS, U3V_READMEM_ACK, 0, requestId);
        memcpy(ack + U3V_HEADER_SIZE, regs->bytes + address, count);
        return finishAck(ack, U3V_STATUS_SUCCESS, U3V_READMEM_ACK, count, requestId);
    }
    if (command == U3V_WRITEMEM_CMD) {
        if (length < 8)
            return finishAck(ack, U3V_STATUS_INVALID_PARAMETER, U3V_WRITEMEM_ACK, 0, requestId);
        const uint64_t address = get64(payload);
        const uint16_t count = (uint16_t)(length - 8);
        uint16_t status = U3V_STATUS_SUCCESS;
        /* The whole write must fit the user name field: 4 bytes at 0x01C0 are accepted, 5 are
           refused and nothing is stored. */
        if (!inRange(address, count, 0, U3V_MAP_SIZE))
            status = U3V_STATUS_INVALID_ADDRESS;
        else if (!inRange(address, count, U3V_REG_USER_NAME, U3V_REG_USER_NAME + U3V_STRING_SIZE))
            status = U3V_STATUS_WRITE_PROTECT; /* only the user-defined name is writable */
        else
            memcpy(regs->bytes + address, payload + 8, count);
        put16(ack + U3V_HEADER_SIZE, 0);
        put16(ack + U3V_HEADER_SIZE + 2, status == U3V_STATUS_SUCCESS ? count : 0);
        return finishAck(ack, status, U3V_WRITEMEM_ACK, 4, requestId);
    }
    /* Any other command: not implemented, answered with the acknowledge id next to it. */
    return finishAck(ack, U3V_STATUS_NOT_IMPLEMENTED, (uint16_t)(command + 1), 0, requestId);
}
