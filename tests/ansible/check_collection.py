#!/usr/bin/env python3
"""The checks of the collection that ansible-test's sanity tests would make but cannot run
offline (they install their tools with pip): each module's DOCUMENTATION (with the fragments
it extends), EXAMPLES and RETURN are YAML of the documented shape, its argument_spec and its documented options agree (names,
types, elements, choices, defaults, required), and every example task uses documented options
with valid values.

    check_collection.py COLLECTIONS_PATH     the folder that holds ansible_collections/
Prints one line per fault and exits 1 when there is one.
"""

import ast
import os
import sys

import yaml
from ansible.plugins.loader import fragment_loader
from ansible.utils.collection_loader._collection_finder import _AnsibleCollectionFinder
from ansible.utils.plugin_docs import add_fragments

NAMESPACE = "dravon.commissioning"
TYPES = {"str", "list", "dict", "bool", "int", "float", "path", "raw", "jsonarg", "json", "bytes", "bits"}
RETURN_TYPES = {"str", "list", "dict", "bool", "int", "float", "complex", "raw"}
faults = []


def fault(where, text):
    faults.append("%s: %s" % (where, text))


def blocks(path):
    """The doc strings of a module file, read without running it."""
    found = {}
    for node in ast.parse(open(path, encoding="utf-8").read()).body:
        if isinstance(node, ast.Assign) and len(node.targets) == 1 and isinstance(node.targets[0], ast.Name):
            if node.targets[0].id in ("DOCUMENTATION", "EXAMPLES", "RETURN"):
                found[node.targets[0].id] = node.value.value
    return found


def is_text(value):
    return isinstance(value, str) or (isinstance(value, list) and value and all(isinstance(v, str) for v in value))


def check_descriptions(where, entries, returned=False):
    for name, entry in (entries or {}).items():
        at = "%s.%s" % (where, name)
        if not isinstance(entry, dict):
            fault(at, "not a mapping")
            continue
        if not is_text(entry.get("description")):
            fault(at, "description is not text or a list of texts: %r" % (entry.get("description"),))
        kind = entry.get("type", "str")
        if kind not in (RETURN_TYPES if returned else TYPES):
            fault(at, "unknown type %r" % kind)
        if kind == "list" and "elements" not in entry and not returned:
            fault(at, "a list without elements")
        if returned and "contains" in entry:
            check_descriptions(at, entry["contains"], returned=True)
        if not returned and "suboptions" in entry:
            check_descriptions(at, entry["suboptions"])


class Captured(Exception):
    pass


def declared_arguments(module):
    """What main() gives AnsibleModule, without running anything else."""
    captured = {}

    class Capture:
        def __init__(self, **kwargs):
            captured.update(kwargs)
            raise Captured()

    module.AnsibleModule = Capture
    try:
        module.main()
    except Captured:
        return captured
    raise AssertionError("main() made no AnsibleModule")


def check_against_arguments(name, options, declared):
    for option in sorted(set(options) | set(declared)):
        at = "%s option %s" % (name, option)
        if option not in declared:
            fault(at, "documented, not in argument_spec")
            continue
        if option not in options:
            fault(at, "in argument_spec, not documented")
            continue
        doc, arg = options[option], declared[option]
        for key, fallback in (("type", "str"), ("elements", None), ("choices", None), ("default", None),
                              ("required", False), ("aliases", None)):
            if doc.get(key, fallback) != arg.get(key, fallback):
                fault(at, "%s documented as %r, argument_spec has %r" % (key, doc.get(key, fallback),
                                                                         arg.get(key, fallback)))


def check_examples(name, examples, modules):
    try:
        tasks = yaml.safe_load(examples)
    except yaml.YAMLError as e:
        fault(name + " EXAMPLES", "not YAML: %s" % e)
        return
    if not isinstance(tasks, list) or not tasks:
        fault(name + " EXAMPLES", "not a list of tasks")
        return
    for task in tasks:
        for key, args in task.items():
            if not key.startswith(NAMESPACE + "."):
                continue
            target = key[len(NAMESPACE) + 1:]
            if target not in modules:
                fault(name + " EXAMPLES", "no module %s" % key)
                continue
            options = modules[target]
            at = "%s EXAMPLES task %r" % (name, task.get("name"))
            for option, value in (args or {}).items():
                if option not in options:
                    fault(at, "option %s is not documented for %s" % (option, target))
                    continue
                choices = options[option].get("choices")
                values = value if isinstance(value, list) else [value]
                if choices and "{{" not in str(value) and any(v not in choices for v in values):
                    fault(at, "%s=%r is not among %r" % (option, value, choices))
            for option, doc in options.items():
                if doc.get("required") and option not in (args or {}):
                    fault(at, "the required option %s is missing" % option)


def main():
    root = sys.argv[1]
    collection = os.path.join(root, "ansible_collections", *NAMESPACE.split("."))
    _AnsibleCollectionFinder(paths=[root])._install()
    folder = os.path.join(collection, "plugins", "modules")
    names = sorted(f[:-3] for f in os.listdir(folder) if f.endswith(".py") and not f.startswith("_"))
    if not names:
        fault(folder, "no modules")
    documented = {}
    examples = {}
    for name in names:
        path = os.path.join(folder, name + ".py")
        found = blocks(path)
        documented[name] = {}
        examples[name] = found.get("EXAMPLES", "")
        for block in ("DOCUMENTATION", "EXAMPLES", "RETURN"):
            if block not in found:
                fault(name, "no %s" % block)
        try:
            doc = yaml.safe_load(found.get("DOCUMENTATION", "")) or {}
            returned = yaml.safe_load(found.get("RETURN", "")) or {}
        except yaml.YAMLError as e:
            fault(name, "not YAML: %s" % e)
            continue
        try:
            # The options and requirements the modules share, as ansible-doc shows them.
            add_fragments(doc, path, fragment_loader=fragment_loader, is_module=True)
        except Exception as e:  # ansible's loader raises several kinds
            fault(name, "its documentation fragments: %s" % e)
            continue
        if doc.get("module") != name:
            fault(name, "DOCUMENTATION names the module %r" % doc.get("module"))
        for key in ("short_description", "description", "author", "options"):
            if key not in doc:
                fault(name, "DOCUMENTATION has no %s" % key)
        if not is_text(doc.get("description")):
            fault(name, "description is not text or a list of texts")
        check_descriptions(name + " option", doc.get("options"))
        check_descriptions(name + " attribute", doc.get("attributes"), returned=True)
        check_descriptions(name + " return", returned, returned=True)
        for key, entry in returned.items():
            if "returned" not in entry:
                fault("%s return %s" % (name, key), "no returned")
        module = __import__("ansible_collections.dravon.commissioning.plugins.modules." + name, fromlist=["main"])
        arguments = declared_arguments(module)
        check_against_arguments(name, doc.get("options") or {}, arguments["argument_spec"])
        for group in ("mutually_exclusive", "required_one_of", "required_together"):
            for names_together in arguments.get(group, []):
                for option in names_together:
                    if option not in arguments["argument_spec"]:
                        fault(name, "%s names %s, which is no option" % (group, option))
        documented[name] = doc.get("options") or {}
    for name in names:
        check_examples(name, examples[name], documented)
    actions = os.path.join(collection, "plugins", "action")
    for f in sorted(os.listdir(actions)) if os.path.isdir(actions) else []:
        if f.endswith(".py") and f[:-3] not in names:
            fault("action " + f, "no module of that name documents it")
    for line in faults:
        print(line)
    print("%d modules checked, %d faults" % (len(names), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
