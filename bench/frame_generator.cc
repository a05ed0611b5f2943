// Writes the frames MARSEAL shows at start-up, byte for byte as it writes them (the screen
// cleared, the cursor hidden, the picture), as a C header: the plainest program that shows
// them is then a C program that holds them ready.
// Usage: frame_generator OUTPUT.h

#include <cstdio>
#include <string>

#include "common/screen_image.h"
#include "screens/images.h"

namespace {

void put(std::FILE* out, const char* name, const ScreenImage& image) {
  const std::string frame =
      std::string("\033[?25l\033[0m\033[H\033[2J") + encode_image(image, 25, 80);
  std::fprintf(out, "static const unsigned char %s[] = {", name);
  for (std::size_t i = 0; i < frame.size(); ++i)
    std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n  " : "", static_cast<unsigned char>(frame[i]));
  std::fprintf(out, "\n};\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 1;
  put(out, "QUESTION_FRAME", START_QUESTION);
  put(out, "MENU_FRAME", MENU_PAUSING_OFF);
  return std::fclose(out) == 0 ? 0 : 1;
}
