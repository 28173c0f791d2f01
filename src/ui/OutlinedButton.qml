import Tarnwick.Ui

ButtonBase {
    variant: "outlined"
}
