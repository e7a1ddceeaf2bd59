// Errors of the drawing-exchange kit: every failing kit operation throws a KitError whose code
// gives a fixed description. Callers print the description; the detail says where it happened.
#pragma once
#include <exception>
#include <string>

namespace kit {

enum class ErrorCode : int {
    Ok = 0,
    NotInitialized,
    CantOpenFile,
    CantWriteFile,
    NotADrawingFile,
    UnsupportedVersion,
    DwgNotSupported,
    TruncatedFile,
    InvalidGroupCode,
    InvalidValue,
    InvalidStructure,
    TooManyObjects,
    NestingTooDeep,
    CyclicBlockReference,
    BlockNotFound,
    NotApplicable,
    InvalidInput,
    OutOfMemory,
};

// The fixed English text of a code ("Unknown error" for codes outside the list).
const char* errorDescription(ErrorCode code);

// The detail of the TooManyObjects error of a file that holds, or explodes into, more than
// `limit` entities: the limit an import sets is what its drawing can store.
std::string moreThanTheDrawingHolds(std::size_t limit);

class KitError : public std::exception {
  public:
    explicit KitError(ErrorCode code, std::string detail = {});
    ErrorCode code() const { return code_; }
    std::string description() const { return errorDescription(code_); }
    // Where the error was found (line, offset, name), possibly empty.
    const std::string& detail() const { return detail_; }
    // The description, then ": " and the detail when there is one.
    const char* what() const noexcept override { return what_.c_str(); }

  private:
    ErrorCode code_;
    std::string detail_;
    std::string what_;
};

} // namespace kit
