#include "app.hpp"

int main(int argc, char** argv) {
  morvik::StdConsole console;
  return morvik::RunMorvik(argc, argv, console);
}
