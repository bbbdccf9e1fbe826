// The record import: data.txt into the related dBASE tables and the import's side files.
#pragma once

namespace av {

void ZELM();

}  // namespace av
