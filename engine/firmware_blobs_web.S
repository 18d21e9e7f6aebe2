// The four firmware images, linked into the WebAssembly module's read-only
// data byte for byte, under the same symbols as on Linux. KV_FIRMWARE_DIR is
// the quoted absolute folder of the image files; the build passes it and
// makes this object depend on the files. WebAssembly data symbols each need
// a section and a size of their own.

.macro kv_firmware_image id, dir
  .section .rodata.kv_firmware_\id,"",@
  .p2align 6
  .globl kv_firmware_\id\()_begin
  .hidden kv_firmware_\id\()_begin
  .type kv_firmware_\id\()_begin,@object
kv_firmware_\id\()_begin:
  .incbin "\dir/\id\().bin"
  .size kv_firmware_\id\()_begin, . - kv_firmware_\id\()_begin
  .globl kv_firmware_\id\()_end
  .hidden kv_firmware_\id\()_end
  .type kv_firmware_\id\()_end,@object
kv_firmware_\id\()_end:
  .size kv_firmware_\id\()_end, 0
.endm

kv_firmware_image 129, KV_FIRMWARE_DIR
kv_firmware_image 133, KV_FIRMWARE_DIR
kv_firmware_image 136, KV_FIRMWARE_DIR
kv_firmware_image 137, KV_FIRMWARE_DIR
