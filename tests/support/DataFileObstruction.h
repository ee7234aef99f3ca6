#pragma once

// Makes every write of the data file fail for as long as it lives, the way a file system refuses it, and puts
// everything back as it was when it goes: the data file that was there is kept aside meanwhile, so what is on
// disk afterwards is exactly what the failed saves left.

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace nookery::test {

class DataFileObstruction {
public:
    enum class Kind {
        // A folder with something in it stands where the data file is written: the write cannot replace it.
        folderInPlaceOfTheFile,
        // A plain file stands where the data file's folder is: nothing can be written inside it.
        fileInPlaceOfTheFolder,
    };

    DataFileObstruction(const std::filesystem::path& dataFile, Kind kind)
        : place_(kind == Kind::folderInPlaceOfTheFile ? dataFile : dataFile.parent_path()),
          aside_(place_.string() + ".aside") {
        namespace stdfs = std::filesystem;
        if (stdfs::exists(aside_)) throw std::runtime_error("already obstructed: " + place_.string());
        if (stdfs::exists(place_)) stdfs::rename(place_, aside_);
        if (kind == Kind::folderInPlaceOfTheFile) {
            stdfs::create_directories(place_ / "in the way");
        } else {
            std::ofstream(place_) << "in the way";
        }
    }
    ~DataFileObstruction() {
        namespace stdfs = std::filesystem;
        std::error_code ignored;
        stdfs::remove_all(place_, ignored);
        if (stdfs::exists(aside_)) stdfs::rename(aside_, place_, ignored);
    }
    DataFileObstruction(const DataFileObstruction&) = delete;
    DataFileObstruction& operator=(const DataFileObstruction&) = delete;

private:
    std::filesystem::path place_;
    std::filesystem::path aside_;
};

}  // namespace nookery::test
