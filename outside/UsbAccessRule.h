/* The udev rule that opens USB3 Vision cameras to the user at the machine
   (tools/udev/69-usb3vision.rules): its file name and its place in the sources, as every
   message that asks to install it names them. Macros, so that messages are put together
   from them at compile time. */
#ifndef OUTSIDE_USBACCESSRULE_H
#define OUTSIDE_USBACCESSRULE_H

#define USB_ACCESS_RULE_FILE "69-usb3vision.rules"
#define USB_ACCESS_RULE_PATH "tools/udev/" USB_ACCESS_RULE_FILE

#endif
