#pragma once
// The key that a node of the registry tree shows.
#include "registry/KeyItem.h"
#include "toolkit/ComCtrls.h"

// The key of a node of tree, the registry tree: the hive its top ancestor's caption names
// (null for no node and for a caption that names none) and the path of the names the nodes
// keep below it ("\" for no node and for a root; "\A\B" for B below A below a root).
TKeyItem KeyOfNode(const TTreeView& tree, TTreeNode node);
