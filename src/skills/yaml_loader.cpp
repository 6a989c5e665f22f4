// libyaml's entry points as the skill reader uses them, forwarding to the library opened on first
// use: only a SKILL.md with a front matter needs it. A call to any other libyaml function is a link
// error, to be added here. Without the library no parser starts (yaml_parser_initialize fails),
// and a front matter yields nothing.
#include <yaml.h>

#include "platform/lazy_library.h"

namespace {

zumira::platform::LazyLibrary& Yaml() {
  static zumira::platform::LazyLibrary lib("libyaml-0.so.2", "libyaml-0-2");
  return lib;
}

}  // namespace

extern "C" {

int yaml_parser_initialize(yaml_parser_t* parser) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_parser_initialize);
  return real ? real(parser) : 0;
}

void yaml_parser_set_input_string(yaml_parser_t* parser, const unsigned char* input, size_t size) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_parser_set_input_string);
  if (real) real(parser, input, size);
}

int yaml_parser_load(yaml_parser_t* parser, yaml_document_t* document) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_parser_load);
  return real ? real(parser, document) : 0;
}

void yaml_parser_delete(yaml_parser_t* parser) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_parser_delete);
  if (real) real(parser);
}

yaml_node_t* yaml_document_get_root_node(yaml_document_t* document) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_document_get_root_node);
  return real ? real(document) : nullptr;
}

yaml_node_t* yaml_document_get_node(yaml_document_t* document, int index) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_document_get_node);
  return real ? real(document, index) : nullptr;
}

void yaml_document_delete(yaml_document_t* document) {
  ZUMIRA_LAZY_FN(Yaml(), yaml_document_delete);
  if (real) real(document);
}

}  // extern "C"
