# bash completion for brt-analyzer
#
# The commands, their kinds and options are read from the program's own help at
# completion time ("brt-analyzer [COMMAND...] --help"), so this file never falls
# behind the program: "Subcommands:" lists what may follow a command, "Options:" its
# options, and an option shown with a TEXT value takes a file name.

# Prints the section SECTION ("Subcommands", "Options", "Positionals") of a help
# text as "NAME TYPE" lines; TYPE is empty for a flag.
_brt_analyzer_section() {
  local section=$1 line inside=0 names type
  while IFS= read -r line; do
    if [[ $line =~ ^[A-Za-z]+:$ ]]; then
      [[ $line == "$section:" ]] && inside=1 || inside=0
      continue
    fi
    ((inside)) || continue
    # Entries start two spaces in; continuation lines of a long entry are deeper.
    [[ $line =~ ^\ \ ([^ ].*)$ ]] || continue
    read -r names type _ <<<"${BASH_REMATCH[1]}"
    [[ $type == [A-Z]* ]] || type=
    printf '%s %s\n' "$names" "$type"
  done
}

_brt_analyzer() {
  local program=${COMP_WORDS[0]} cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  command -v "$program" >/dev/null 2>&1 || return 0

  # Walk the words before the cursor: each that names a subcommand of the command so
  # far leads one level down; options and their values are passed over.
  local -a path=()
  local help word i names type entry takes_value=0
  help=$("$program" --help 2>/dev/null) || return 0
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((takes_value)); then
      takes_value=0
      continue
    fi
    if [[ $word == -* ]]; then
      # "--set=NAME=VALUE" names no option as listed, so it takes no further word.
      while read -r names type; do
        [[ ,$names, == *",$word,"* && -n $type ]] && takes_value=1
      done < <(_brt_analyzer_section Options <<<"$help")
      continue
    fi
    while read -r names type; do
      if [[ $names == "$word" ]]; then
        path+=("$word")
        help=$("$program" "${path[@]}" --help 2>/dev/null) || return 0
        break
      fi
    done < <(_brt_analyzer_section Subcommands <<<"$help")
  done

  # The value of an option: a file name for TEXT, nothing to offer for numbers.
  if ((takes_value)); then
    while read -r names type; do
      if [[ ,$names, == *",$prev,"* && $type == TEXT* ]]; then
        COMPREPLY=($(compgen -f -- "$cur"))
        compopt -o filenames 2>/dev/null
      fi
    done < <(_brt_analyzer_section Options <<<"$help")
    return 0
  fi

  local -a words=()
  if [[ $cur == -* ]]; then
    while read -r names type; do
      IFS=, read -ra entry <<<"$names"
      words+=("${entry[@]}")
    done < <(_brt_analyzer_section Options <<<"$help")
    COMPREPLY=($(compgen -W "${words[*]}" -- "$cur"))
    return 0
  fi
  while read -r names type; do
    words+=("$names")
  done < <(_brt_analyzer_section Subcommands <<<"$help")
  if ((${#words[@]})); then
    COMPREPLY=($(compgen -W "${words[*]}" -- "$cur"))
  elif [[ -n $(_brt_analyzer_section Positionals <<<"$help") ]]; then
    COMPREPLY=($(compgen -f -- "$cur"))
    compopt -o filenames 2>/dev/null
  fi
  return 0
}

complete -F _brt_analyzer brt-analyzer
