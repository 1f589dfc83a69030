# The layers of the code, bottom first: which files each layer holds and
# which layers it may include. The build makes one static library per layer
# from this table (GenModules/CMakeLists.txt), and the test "LayerCheck"
# refuses an #include that runs from a layer to one it may not use
# (cmake/CheckLayers.cmake).
#
# Adding a file: put its name (or a pattern) into its layer's FILES. A file
# that several patterns match belongs to the layer of the longest pattern. A
# file under a governed folder that no pattern matches fails the check, so a
# new file is never placed by accident. Changing what a layer USES is a design
# change.
#
# QOR_LAYER_<name>_FILES    patterns relative to the source root
# QOR_LAYER_<name>_USES     the layers it may include besides itself (all of
#                           them, not only the next one down)

set(QOR_LAYERS abi platform scrambler foundation clientcore tables stored sql appframe
               programs standin)

# Folders whose every source file must belong to a layer.
set(QOR_LAYER_GOVERNED Platform GenModules Utils qordbcli)
# What counts as a source file there: every C and C++ extension, so that no
# file escapes the check by its name.
set(QOR_LAYER_EXTENSIONS h hh hpp hxx inc ipp tpp c cc cpp cxx)

# The client library's binary interface, shared by the client and the stand-in.
set(QOR_LAYER_abi_FILES qordbcli/qordbcli_abi.h)
set(QOR_LAYER_abi_USES)

set(QOR_LAYER_platform_FILES Platform/*)
set(QOR_LAYER_platform_USES)

# The credential scrambler, linked by the client and by the stand-in.
set(QOR_LAYER_scrambler_FILES GenModules/QorUtils/ByteRotator.*)
set(QOR_LAYER_scrambler_USES)

set(QOR_LAYER_foundation_FILES GenModules/QorUtils/* GenModules/LibraryStringsInstall.cpp)
set(QOR_LAYER_foundation_USES platform scrambler)

# Binder, error texts, dictionary, DbDesc and its fields (RecFld), login dialog
# and the user-interface calls of the client classes (ClientUi).
set(QOR_LAYER_clientcore_FILES
    GenModules/QorCliStl/FunctionLoader.*
    GenModules/QorCliStl/DbDescError.*
    GenModules/QorCliStl/DbStruct.h
    GenModules/QorCliStl/DbStruct.cpp
    GenModules/QorCliStl/FieldText.*
    GenModules/QorCliStl/DbDesc.h
    GenModules/QorCliStl/DbDesc.cpp
    GenModules/QorCliStl/DbDescInternal.h
    GenModules/QorCliStl/DbDescRecord.cpp
    GenModules/QorCliStl/DbDescRowList.cpp
    GenModules/QorCliStl/DbDescNavigation.cpp
    GenModules/QorCliStl/DbDescServer.cpp
    GenModules/QorCliStl/RecFld.*
    GenModules/QorCliStl/recfld.h
    GenModules/QorCliStl/ClientUi.*
    GenModules/QorCliStl/TRecLogin.*)
set(QOR_LAYER_clientcore_USES foundation platform scrambler abi)

# Tables and what reads through them: the database map and the connection
# (system tables, user table) and the dictionary's catalogue reader.
set(QOR_LAYER_tables_FILES
    GenModules/QorCliStl/RecTable*
    GenModules/QorCliStl/RecSrvObject.*
    GenModules/QorCliStl/RecDateTimeFld.*
    GenModules/QorCliStl/RecExtPackage.*
    GenModules/QorCliStl/DbStructSqlInfo.cpp
    GenModules/QorCliStl/DbDescMap.*
    GenModules/QorCliStl/QoConn.*
    GenModules/QorCliStl/QoConnAdmin.cpp
    GenModules/QorCliStl/TransactionScope.*)
set(QOR_LAYER_tables_USES clientcore foundation platform scrambler abi)

set(QOR_LAYER_stored_FILES
    GenModules/QorCliStl/RowStore*
    GenModules/QorCliStl/RowChangeLog*
    GenModules/QorCliStl/RecStoreTab*
    GenModules/QorCliStl/RecView*)
set(QOR_LAYER_stored_USES tables clientcore foundation platform scrambler abi)

set(QOR_LAYER_sql_FILES
    GenModules/QorCliStl/RecSql*
    GenModules/QorCliStl/RecFileImport*)
set(QOR_LAYER_sql_USES stored tables clientcore foundation platform scrambler abi)

set(QOR_LAYER_appframe_FILES GenModules/QorMenu/* GenModules/QorMenuDb/* GenModules/apputils/*)
set(QOR_LAYER_appframe_USES tables clientcore foundation platform scrambler abi)

set(QOR_LAYER_programs_FILES Utils/*)
set(QOR_LAYER_programs_USES appframe sql stored tables clientcore foundation platform scrambler
                            abi)

# The stand-in client library, its image builder, fixture format and tool.
set(QOR_LAYER_standin_FILES qordbcli/*)
set(QOR_LAYER_standin_USES abi platform scrambler)

# qor_layer_assign(<root>): sets QOR_LAYER_<name>_SOURCES (the layer's source
# files under <root>, absolute, sorted) for every layer, and
# QOR_LAYER_UNASSIGNED (governed files of no layer). The owner of a file that
# several patterns match is the layer of its longest pattern.
function(qor_layer_assign root)
  set(configure_depends)
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set(configure_depends CONFIGURE_DEPENDS)
  endif()
  list(JOIN QOR_LAYER_EXTENSIONS "|" extensions)
  set(files)
  foreach(layer IN LISTS QOR_LAYERS)
    set(QOR_LAYER_${layer}_SOURCES)
    foreach(pattern IN LISTS QOR_LAYER_${layer}_FILES)
      file(GLOB_RECURSE matches LIST_DIRECTORIES false ${configure_depends} RELATIVE ${root}
           ${root}/${pattern})
      string(LENGTH "${pattern}" weight)
      foreach(f IN LISTS matches)
        if(NOT f MATCHES "\\.(${extensions})$")
          continue()
        endif()
        string(MAKE_C_IDENTIFIER "${f}" key)
        if(NOT DEFINED weight_${key} OR weight GREATER weight_${key})
          set(weight_${key} ${weight})
          set(owner_${key} ${layer})
        endif()
        list(APPEND files ${f})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(f IN LISTS files)
    string(MAKE_C_IDENTIFIER "${f}" key)
    list(APPEND QOR_LAYER_${owner_${key}}_SOURCES ${root}/${f})
  endforeach()
  set(unassigned)
  foreach(folder IN LISTS QOR_LAYER_GOVERNED)
    file(GLOB_RECURSE governed LIST_DIRECTORIES false ${configure_depends} RELATIVE ${root}
         ${root}/${folder}/*)
    list(FILTER governed INCLUDE REGEX "\\.(${extensions})$")
    foreach(f IN LISTS governed)
      if(NOT f IN_LIST files)
        list(APPEND unassigned ${f})
      endif()
    endforeach()
  endforeach()
  foreach(layer IN LISTS QOR_LAYERS)
    list(SORT QOR_LAYER_${layer}_SOURCES)
    set(QOR_LAYER_${layer}_SOURCES ${QOR_LAYER_${layer}_SOURCES} PARENT_SCOPE)
  endforeach()
  set(QOR_LAYER_UNASSIGNED ${unassigned} PARENT_SCOPE)
endfunction()
