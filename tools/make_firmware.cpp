// Build-time tool: writes one sample image per firmware row of the catalogue
// sources into the given folder.
//
//   make_firmware <device_list.csv> <firmware_list.csv> <output folder>
//
// "<FileName>.eup" for firmware of an ESC model (DeviceType 1) and
// "<FileName>.xup" for firmware of a Program Box model (DeviceType 0). The
// image carries the row's software version bytes; its size and data follow
// from a hash of the FileName, so every build writes the same files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/file_name.h"
#include "base/text.h"
#include "tools/firmware_writer.h"
#include "tools/make_catalog_csv.h"

namespace {

constexpr long long kEscType = 1;
constexpr long long kBoxType = 0;

bool Fail(const std::string& message) {
  std::fprintf(stderr, "make_firmware: %s\n", message.c_str());
  return false;
}

std::uint32_t Fnv1a(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

// File names become paths: only a name the programs will read back, a
// plain file name in UTF-8, is written.
bool IsUsableFileName(const std::string& name) {
  const std::u16string wide = veltaro::ToUtf16(name);
  return veltaro::ToUtf8(wide) == name && veltaro::IsPlainFileName(wide);
}

bool LoadCsv(const std::string& path, const std::vector<std::string>& columns, veltaro::CsvTable& table,
             std::vector<int>& positions) {
  std::string text;
  std::string error;
  if (!veltaro::ReadTextFile(path, text)) return Fail("cannot read " + path);
  if (!veltaro::ParseCsv(text, table, error)) return Fail(path + ": " + error);
  positions.clear();
  for (const std::string& name : columns) {
    positions.push_back(table.Column(name));
    if (positions.back() < 0) return Fail(path + ": no column " + name);
  }
  return true;
}

bool WriteFile(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  out.close();
  return out.good() || Fail("cannot write " + path.string());
}

bool MakeFirmware(const std::string& devicesPath, const std::string& firmwarePath,
                  const std::filesystem::path& outputDir) {
  veltaro::CsvTable devices;
  veltaro::CsvTable firmware;
  std::vector<int> dc;
  std::vector<int> fc;
  if (!LoadCsv(devicesPath, {"DeviceModel", "DeviceType"}, devices, dc)) return false;
  if (!LoadCsv(firmwarePath,
               {"FileName", "DeviceModel", "SWVER_BYTE0", "SWVER_BYTE1", "SWVER_BYTE2", "SWVER_BYTE3"}, firmware,
               fc)) {
    return false;
  }

  std::map<std::string, long long> typeOfModel;
  for (const auto& row : devices.rows) {
    long long type = -1;
    veltaro::ParseCsvInteger(row[static_cast<std::size_t>(dc[1])], type);
    typeOfModel[row[static_cast<std::size_t>(dc[0])]] = type;
  }

  std::error_code error;
  std::filesystem::create_directories(outputDir, error);
  if (error) return Fail("cannot create " + outputDir.string() + ": " + error.message());

  std::set<std::string> written;
  for (std::size_t r = 0; r < firmware.rows.size(); ++r) {
    const auto& row = firmware.rows[r];
    const std::string where = firmwarePath + ":" + std::to_string(firmware.lineNumbers[r]);
    const std::string& fileName = row[static_cast<std::size_t>(fc[0])];
    if (!IsUsableFileName(fileName)) return Fail(where + ": unusable FileName '" + fileName + "'");
    if (!written.insert(fileName).second) return Fail(where + ": FileName '" + fileName + "' used twice");

    veltaro::VersionBytes version{};
    for (std::size_t i = 0; i < version.size(); ++i) {
      long long value = -1;
      if (!veltaro::ParseCsvInteger(row[static_cast<std::size_t>(fc[2 + i])], value) || value < 0 || value > 255) {
        return Fail(where + ": version byte " + std::to_string(i) + " is not 0..255");
      }
      version[i] = static_cast<std::uint8_t>(value);
    }

    const auto model = typeOfModel.find(row[static_cast<std::size_t>(fc[1])]);
    if (model == typeOfModel.end()) return Fail(where + ": unknown model '" + row[static_cast<std::size_t>(fc[1])] + "'");
    const std::uint32_t seed = Fnv1a(fileName);
    std::string image;
    std::string extension;
    if (model->second == kEscType) {
      image = veltaro::MakeEscImage(version, (4 + seed % 29) * 1024, seed);  // 4 to 32 KiB of data
      extension = ".eup";
    } else if (model->second == kBoxType) {
      image = veltaro::MakeBoxImage(version, (2 + seed % 23) * 1024, seed);  // 2 to 24 KiB of data
      extension = ".xup";
    } else {
      return Fail(where + ": model '" + model->first + "' has no usable DeviceType");
    }
    if (image.empty()) return Fail(where + ": no image made");
    if (!WriteFile(outputDir / (fileName + extension), image)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_firmware <device_list.csv> <firmware_list.csv> <output folder>\n");
    return 2;
  }
  return MakeFirmware(argv[1], argv[2], argv[3]) ? 0 : 1;
}
