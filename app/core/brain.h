#pragma once
// The knowledge base: an ordered list of Windows-1251 lines. Every change goes
// through these members so that the selection's index stays current.

#include <cstdint>
#include <string>
#include <vector>

namespace pelnor {

class Brain {
 public:
  int32_t Count() const;
  const std::string& Get(int32_t i) const;  // throws ListIndexError(i)
  void Put(int32_t i, std::string line);    // throws ListIndexError(i)
  void Add(std::string line);
  void Insert(int32_t i, std::string line);  // 0 <= i <= Count, else ListIndexError(i)
  void Delete(int32_t i);                    // throws ListIndexError(i)
  void Clear();
  void Assign(std::vector<std::string> lines);
  const std::vector<std::string>& Lines() const;

 private:
  std::vector<std::string> lines_;
};

}  // namespace pelnor
