// TDJSONObject: the analytics kit's JSON object. Members are kept in a map sorted by key in
// ascending byte order; setting a present key replaces its value. Text values must be strict UTF-8
// (IsStrictUtf8) of at most 8192 bytes: SetString leaves any other value out and writes one line
// naming the key and the value to standard error. ToJson writes the kit's compact form: no white
// space, keys unescaped, text values with only \b \t \n \f \r \" \\ escaped and every other byte
// unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace thinkingdata::utils {

class TDJSONObject {
 public:
  static constexpr std::size_t kMaxTextBytes = 8192;

  // Each returns whether the value was accepted; only SetString can refuse.
  bool SetString(const std::string& key, const std::string& value);
  void SetNumber(const std::string& key, std::int64_t value);
  void SetBool(const std::string& key, bool value);
  // Local time of `seconds` since 1970 plus `milliseconds`, as "YYYY-MM-DD hh:mm:ss.mmm".
  void SetDateTime(const std::string& key, std::time_t seconds, int milliseconds);
  void SetObject(const std::string& key, const TDJSONObject& value);
  void SetObjectList(const std::string& key, const std::vector<TDJSONObject>& value);

  // Copies every member of `other` into this object, replacing members with equal keys.
  void Merge(const TDJSONObject& other);

  bool Contains(const std::string& key) const { return members_.count(key) != 0; }
  std::size_t Size() const { return members_.size(); }
  bool Empty() const { return members_.empty(); }

  void ToJson(std::string& out) const;
  std::string ToJson() const;

 private:
  enum class Kind { Text, Number, Boolean, Object, ObjectList };
  struct Member {
    Kind kind = Kind::Text;
    std::string text;  // Text (also date-times, already formatted)
    std::int64_t number = 0;
    bool boolean = false;
    std::vector<TDJSONObject> objects;  // one element for Object
  };

  std::map<std::string, Member> members_;
};

}  // namespace thinkingdata::utils
