// The Pajek line shapes shared by the two networks.
#include "networks/pajek.h"

namespace av {

Text pajekVertices(std::string_view count) {
  Text line = "*Vertices ";
  line += count;
  return line;
}

Text pajekVertices(std::string_view count, std::string_view firstMode) {
  Text line = pajekVertices(count);
  line += "   ";
  line += firstMode;
  return line;
}

Text pajekVertex(std::string_view number, std::string_view label) {
  Text line;
  line.reserve(number.size() + label.size() + 5);
  line += number;
  line += "   \"";
  for (char c : label) line += (c == '"') ? '\'' : c;
  line += '"';
  return line;
}

Text pajekArc(std::string_view source, std::string_view target) {
  Text line;
  line.reserve(source.size() + target.size() + 8);
  line += "   ";
  line += source;
  line += ' ';
  line += target;
  line += "   1";
  return line;
}

Text recordNumberField(std::string_view nr) { return SUBSTR(nr, 2); }

}  // namespace av
