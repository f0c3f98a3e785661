/* The gadget camera's bootstrap register map and its control protocol: one command in,
 * at most one acknowledge out. Pure: no I/O, so the same code answers whatever the
 * transport hands it. */
#ifndef U3V_REGISTERS_H
#define U3V_REGISTERS_H

#include <stddef.h>
#include <stdint.h>

enum {
    U3V_PREFIX = 0x43563355, /* "U3VC" */
    U3V_HEADER_SIZE = 12,
    U3V_FLAG_ACK_REQUESTED = 0x4000,
    U3V_READMEM_CMD = 0x0800,
    U3V_READMEM_ACK = 0x0801,
    U3V_WRITEMEM_CMD = 0x0802,
    U3V_WRITEMEM_ACK = 0x0803,
    U3V_STATUS_SUCCESS = 0x0000,
    U3V_STATUS_NOT_IMPLEMENTED = 0x8001,
    U3V_STATUS_INVALID_PARAMETER = 0x8002,
    U3V_STATUS_INVALID_ADDRESS = 0x8003,
    U3V_STATUS_WRITE_PROTECT = 0x8004,
    /* Largest command or acknowledge, header included; also in the technology map. */
    U3V_MAX_TRANSFER = 1024,
};

/* Bootstrap register addresses and field sizes. */
enum {
    U3V_REG_GENCP_VERSION = 0x0000,
    U3V_REG_MANUFACTURER = 0x0004,
    U3V_REG_MODEL = 0x0044,
    U3V_REG_FAMILY = 0x0084,
    U3V_REG_VERSION = 0x00C4,
    U3V_REG_MANUFACTURER_INFO = 0x0104,
    U3V_REG_SERIAL = 0x0144,
    U3V_REG_USER_NAME = 0x0184,
    U3V_REG_CAPABILITY = 0x01C4,
    U3V_REG_MAX_RESPONSE_MS = 0x01CC,
    U3V_REG_TECH_MAP_ADDRESS = 0x01D8,
    U3V_STRING_SIZE = 64,
    /* The USB3 Vision technology map (its version, transfer sizes) follows here. */
    U3V_TECH_MAP = 0x0400,
    U3V_MAP_SIZE = 0x0440,
};

struct u3v_identity {
    const char* manufacturer;
    const char* model;
    const char* family;
    const char* version;
    const char* serial;
    const char* userName;
    uint32_t maxResponseMs;
};

struct u3v_registers {
    uint8_t bytes[U3V_MAP_SIZE];
};

/* Fills the map; strings longer than their field are cut to the field. */
void u3v_registers_init(struct u3v_registers* regs, const struct u3v_identity* id);

/* Answers one command of nIn bytes. Writes the acknowledge into ack (cap bytes) and returns
 * its length; returns 0 when nothing is to be sent (malformed command, wrong prefix, no
 * acknowledge requested, or cap too small for a header). */
size_t u3v_handle_command(struct u3v_registers* regs, const uint8_t* in, size_t nIn,
                          uint8_t* ack, size_t cap);

#endif
