// The PE/COFF records the details reader reads beyond the probe's two: the 64-bit optional header,
// the section table, the CLR runtime header and the leading part of the load configuration.
// Defined here, never taken from <winnt.h>, so that they build on any host and the checks at the
// bottom pin every offset the reader depends on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/pe_records.h"

namespace quorvel::pe {

// IMAGE_FILE_HEADER.Machine values that get a name of their own.
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_UNKNOWN = 0x0000;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_I386 = 0x014C;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_R3000 = 0x0162;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_R4000 = 0x0166;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_R10000 = 0x0168;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_WCEMIPSV2 = 0x0169;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ALPHA = 0x0184;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_SH3 = 0x01A2;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_SH3DSP = 0x01A3;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_SH4 = 0x01A6;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_SH5 = 0x01A8;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM = 0x01C0;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_THUMB = 0x01C2;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARMNT = 0x01C4;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_AM33 = 0x01D3;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_POWERPC = 0x01F0;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_POWERPCFP = 0x01F1;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_IA64 = 0x0200;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPS16 = 0x0266;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ALPHA64 = 0x0284;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPSFPU = 0x0366;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_MIPSFPU16 = 0x0466;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_EBC = 0x0EBC;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV32 = 0x5032;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV64 = 0x5064;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_RISCV128 = 0x5128;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_LOONGARCH32 = 0x6232;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_LOONGARCH64 = 0x6264;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_AMD64 = 0x8664;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_M32R = 0x9041;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64EC = 0xA641;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64X = 0xA64E;
inline constexpr std::uint16_t IMAGE_FILE_MACHINE_ARM64 = 0xAA64;

// IMAGE_FILE_HEADER.Characteristics
inline constexpr std::uint16_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
inline constexpr std::uint16_t IMAGE_FILE_DLL = 0x2000;

// Optional header Subsystem values.
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_UNKNOWN = 0;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_NATIVE = 1;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_WINDOWS_GUI = 2;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_WINDOWS_CUI = 3;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_OS2_CUI = 5;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_POSIX_CUI = 7;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_NATIVE_WINDOWS = 8;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_WINDOWS_CE_GUI = 9;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_EFI_APPLICATION = 10;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER = 11;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER = 12;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_EFI_ROM = 13;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_XBOX = 14;
inline constexpr std::uint16_t IMAGE_SUBSYSTEM_WINDOWS_BOOT_APPLICATION = 16;

// Data directory indices.
inline constexpr std::size_t IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG = 10;
inline constexpr std::size_t IMAGE_DIRECTORY_ENTRY_COM_DESCRIPTOR = 14;

// IMAGE_COR20_HEADER.Flags
inline constexpr std::uint32_t COMIMAGE_FLAGS_ILONLY = 0x00000001;
inline constexpr std::uint32_t COMIMAGE_FLAGS_32BITREQUIRED = 0x00000002;
inline constexpr std::uint32_t COMIMAGE_FLAGS_32BITPREFERRED = 0x00020000;

// The records are filled by copying the file's bytes straight in, so the layout must match the
// file exactly and every field still goes through FromLittleEndian before use. Unlike
// IMAGE_OPTIONAL_HEADER32 there is no BaseOfData and ImageBase is 8 bytes wide, so both headers
// reach offset 32 together and line up from there to Subsystem.
struct IMAGE_OPTIONAL_HEADER64 {
  std::uint16_t Magic;
  std::uint8_t MajorLinkerVersion;
  std::uint8_t MinorLinkerVersion;
  std::uint32_t SizeOfCode;
  std::uint32_t SizeOfInitializedData;
  std::uint32_t SizeOfUninitializedData;
  std::uint32_t AddressOfEntryPoint;
  std::uint32_t BaseOfCode;
  std::uint64_t ImageBase;
  std::uint32_t SectionAlignment;
  std::uint32_t FileAlignment;
  std::uint16_t MajorOperatingSystemVersion;
  std::uint16_t MinorOperatingSystemVersion;
  std::uint16_t MajorImageVersion;
  std::uint16_t MinorImageVersion;
  std::uint16_t MajorSubsystemVersion;
  std::uint16_t MinorSubsystemVersion;
  std::uint32_t Win32VersionValue;
  std::uint32_t SizeOfImage;
  // Size of all headers rounded up to FileAlignment; the first section's raw data starts no
  // earlier than this.
  std::uint32_t SizeOfHeaders;
  std::uint32_t CheckSum;
  std::uint16_t Subsystem;
  std::uint16_t DllCharacteristics;
  // These four fields are 8 bytes each here against 4 in the 32-bit header, which moves
  // NumberOfRvaAndSizes from 92 to 108.
  std::uint64_t SizeOfStackReserve;
  std::uint64_t SizeOfStackCommit;
  std::uint64_t SizeOfHeapReserve;
  std::uint64_t SizeOfHeapCommit;
  std::uint32_t LoaderFlags;
  // The count of directory entries the file actually gives; in the format an entry at or past this
  // count is not in the image.
  std::uint32_t NumberOfRvaAndSizes;
  // Starting at 112 in a 240-byte record, the array takes 128 bytes: 16 entries of 8.
  IMAGE_DATA_DIRECTORY DataDirectory[IMAGE_NUMBEROF_DIRECTORY_ENTRIES];
};

// The 4-byte signature plus the 20-byte file header put the optional header at 24, and 24 + 240
// makes 264 in all.
struct IMAGE_NT_HEADERS64 {
  std::uint32_t Signature;
  IMAGE_FILE_HEADER FileHeader;
  IMAGE_OPTIONAL_HEADER64 OptionalHeader;
};

inline constexpr std::size_t IMAGE_SIZEOF_SHORT_NAME = 8;

struct IMAGE_SECTION_HEADER {
  // A name of exactly 8 bytes has no terminating NUL, so it must be read with this length and not
  // as a C string.
  std::uint8_t Name[IMAGE_SIZEOF_SHORT_NAME];
  std::uint32_t VirtualSize;  // Misc.VirtualSize in an image
  // An RVA inside the section maps to the file offset PointerToRawData + (rva - VirtualAddress):
  // with VirtualAddress 0x1000 and PointerToRawData 0x400, RVA 0x1234 lies at 0x634.
  std::uint32_t VirtualAddress;
  // May be smaller than VirtualSize; the bytes past it are zero in memory and absent from the
  // file.
  std::uint32_t SizeOfRawData;
  std::uint32_t PointerToRawData;
  std::uint32_t PointerToRelocations;
  std::uint32_t PointerToLinenumbers;
  std::uint16_t NumberOfRelocations;
  std::uint16_t NumberOfLinenumbers;
  std::uint32_t Characteristics;
};

// The CLR runtime header that data directory 14 points at (ECMA-335 II.25.3.3, "CLI header").
struct IMAGE_COR20_HEADER {
  // The header's size in bytes as the file states it; the record itself is 72 bytes.
  std::uint32_t cb;
  std::uint16_t MajorRuntimeVersion;
  std::uint16_t MinorRuntimeVersion;
  // Fills offsets 8 to 16, which is why Flags is pinned at 16 below; 16 + 4 + 4 + six 8-byte
  // directories gives 72.
  IMAGE_DATA_DIRECTORY MetaData;
  std::uint32_t Flags;
  std::uint32_t EntryPointToken;  // or EntryPointRVA with COMIMAGE_FLAGS_NATIVE_ENTRYPOINT
  IMAGE_DATA_DIRECTORY Resources;
  IMAGE_DATA_DIRECTORY StrongNameSignature;
  IMAGE_DATA_DIRECTORY CodeManagerTable;
  IMAGE_DATA_DIRECTORY VTableFixups;
  IMAGE_DATA_DIRECTORY ExportAddressTableJumps;
  IMAGE_DATA_DIRECTORY ManagedNativeHeader;
};

// 2 + 2 + 4 + 4 = 12 bytes with 4-byte alignment, so it adds no padding to either load
// configuration record.
struct IMAGE_LOAD_CONFIG_CODE_INTEGRITY {
  std::uint16_t Flags;
  std::uint16_t Catalog;
  std::uint32_t CatalogOffset;
  std::uint32_t Reserved;
};

// The load configuration grows with every Windows release and says how long it is in its own
// Size field; these records stop at CHPEMetadataPointer, the last field the reader needs. A field
// counts only when Size covers it.
struct IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD {
  // Worked case: a 32-bit directory whose Size is 0x5C covers GuardFlags at 0x58 but not
  // CodeIntegrity, which starts at 0x5C.
  std::uint32_t Size;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t GlobalFlagsClear;
  std::uint32_t GlobalFlagsSet;
  std::uint32_t CriticalSectionDefaultTimeout;
  std::uint32_t DeCommitFreeBlockThreshold;
  std::uint32_t DeCommitTotalFreeThreshold;
  std::uint32_t LockPrefixTable;
  std::uint32_t MaximumAllocationSize;
  std::uint32_t VirtualMemoryThreshold;
  std::uint32_t ProcessHeapFlags;     // before ProcessAffinityMask here, after it in the 64-bit record
  std::uint32_t ProcessAffinityMask;
  std::uint16_t CSDVersion;
  std::uint16_t DependentLoadFlags;
  std::uint32_t EditList;
  std::uint32_t SecurityCookie;
  std::uint32_t SEHandlerTable;
  std::uint32_t SEHandlerCount;
  std::uint32_t GuardCFCheckFunctionPointer;
  std::uint32_t GuardCFDispatchFunctionPointer;
  std::uint32_t GuardCFFunctionTable;
  std::uint32_t GuardCFFunctionCount;
  std::uint32_t GuardFlags;
  // Runs from 0x5C to 0x68, where the guard IAT table field follows.
  IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
  std::uint32_t GuardAddressTakenIatEntryTable;
  std::uint32_t GuardAddressTakenIatEntryCount;
  std::uint32_t GuardLongJumpTargetTable;
  std::uint32_t GuardLongJumpTargetCount;
  std::uint32_t DynamicValueRelocTable;
  // At 0x7C, so the 32-bit record ends at 0x80.
  std::uint32_t CHPEMetadataPointer;
};

// The same fields as the 32-bit record, with addresses and sizes widened to 8 bytes; that widening
// is what moves ProcessHeapFlags behind ProcessAffinityMask.
struct IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD {
  std::uint32_t Size;
  std::uint32_t TimeDateStamp;
  std::uint16_t MajorVersion;
  std::uint16_t MinorVersion;
  std::uint32_t GlobalFlagsClear;
  std::uint32_t GlobalFlagsSet;
  std::uint32_t CriticalSectionDefaultTimeout;
  // The first 64-bit field sits at 0x18: the seven fields before it take 4+4+2+2+4+4+4 = 24 bytes,
  // already 8-aligned, so no padding comes in.
  std::uint64_t DeCommitFreeBlockThreshold;
  std::uint64_t DeCommitTotalFreeThreshold;
  std::uint64_t LockPrefixTable;
  std::uint64_t MaximumAllocationSize;
  std::uint64_t VirtualMemoryThreshold;
  // Five 8-byte fields from 0x18 put this one at 0x40 and ProcessHeapFlags at 0x48.
  // ProcessHeapFlags, CSDVersion and DependentLoadFlags then fill exactly 8 bytes, so EditList
  // lands aligned at 0x50.
  std::uint64_t ProcessAffinityMask;
  std::uint32_t ProcessHeapFlags;
  std::uint16_t CSDVersion;
  std::uint16_t DependentLoadFlags;
  std::uint64_t EditList;
  std::uint64_t SecurityCookie;
  std::uint64_t SEHandlerTable;
  std::uint64_t SEHandlerCount;
  std::uint64_t GuardCFCheckFunctionPointer;
  std::uint64_t GuardCFDispatchFunctionPointer;
  std::uint64_t GuardCFFunctionTable;
  std::uint64_t GuardCFFunctionCount;
  std::uint32_t GuardFlags;
  // GuardFlags at 0x90 puts this at 0x94. Its 12 bytes end at 0xA0, an 8-aligned offset, so the
  // next 64-bit field follows with no padding, as the check on 0xA0 confirms.
  IMAGE_LOAD_CONFIG_CODE_INTEGRITY CodeIntegrity;
  std::uint64_t GuardAddressTakenIatEntryTable;
  std::uint64_t GuardAddressTakenIatEntryCount;
  std::uint64_t GuardLongJumpTargetTable;
  std::uint64_t GuardLongJumpTargetCount;
  std::uint64_t DynamicValueRelocTable;
  std::uint64_t CHPEMetadataPointer;
};

// These checks fail the build if the host compiler lays out any record differently from the file
// format, which matters because the records are filled by copying raw bytes in.
static_assert(sizeof(IMAGE_OPTIONAL_HEADER64) == 240);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, ImageBase) == 24);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, SizeOfHeaders) == 60);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, NumberOfRvaAndSizes) == 108);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory) == 112);
// SizeOfHeaders and Subsystem sit at the same offsets in both optional headers whatever the Magic;
// only NumberOfRvaAndSizes and what follows it differ.
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, SizeOfHeaders) == 60);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, Subsystem) == 68);
static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, NumberOfRvaAndSizes) == 92);
static_assert(sizeof(IMAGE_NT_HEADERS64) == 264);
static_assert(offsetof(IMAGE_NT_HEADERS64, OptionalHeader) == 24);
// The section table starts right after the optional header, at e_lfanew + 4 + 20 +
// SizeOfOptionalHeader; with a 240-byte optional header that is e_lfanew + 264.
static_assert(offsetof(IMAGE_FILE_HEADER, NumberOfSections) == 2);
static_assert(offsetof(IMAGE_FILE_HEADER, SizeOfOptionalHeader) == 16);
static_assert(offsetof(IMAGE_FILE_HEADER, Characteristics) == 18);
// NumberOfSections n therefore takes 40 × n bytes of table; 3 sections take 120.
static_assert(sizeof(IMAGE_SECTION_HEADER) == 40);
static_assert(offsetof(IMAGE_SECTION_HEADER, VirtualSize) == 8);
static_assert(offsetof(IMAGE_SECTION_HEADER, VirtualAddress) == 12);
static_assert(offsetof(IMAGE_SECTION_HEADER, SizeOfRawData) == 16);
static_assert(offsetof(IMAGE_SECTION_HEADER, PointerToRawData) == 20);
static_assert(sizeof(IMAGE_COR20_HEADER) == 72);
static_assert(offsetof(IMAGE_COR20_HEADER, Flags) == 16);
static_assert(sizeof(IMAGE_LOAD_CONFIG_CODE_INTEGRITY) == 12);
// In the 32-bit record the offsets advance in 4-byte steps, except for the two 2-byte fields and
// the 12-byte CodeIntegrity, so 0x2C, 0x5C and 0x7C follow from counting.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD, ProcessHeapFlags) == 0x2C);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD, CodeIntegrity) == 0x5C);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD, CHPEMetadataPointer) == 0x7C);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY32_HEAD) == 0x80);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, DeCommitFreeBlockThreshold) == 0x18);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, ProcessHeapFlags) == 0x48);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, CodeIntegrity) == 0x94);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, GuardAddressTakenIatEntryTable) == 0xA0);
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD, CHPEMetadataPointer) == 0xC8);
static_assert(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY64_HEAD) == 0xD0);

}  // namespace quorvel::pe
